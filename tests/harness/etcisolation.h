// etcisolation.h: puts the test process in a private mount namespace with a
// writable overlay on /etc, so tests can write /etc/ZavtronicDevices.ini
// without touching the machine's real /etc.
#ifndef ZAV_TESTS_ETCISOLATION_H
#define ZAV_TESTS_ETCISOLATION_H

#include <string>

// Call once from main() before any thread starts. Returns an empty string on
// success, else why /etc could not be isolated (nothing was written then).
std::string IsolateEtc();

// True once IsolateEtc() has succeeded in this process.
bool EtcIsIsolated();

// Writes `text` as /etc/ZavtronicDevices.ini. Refuses (returns false, writes
// nothing) unless /etc is isolated.
bool WriteRegistryFile(const std::string& text);

// Removes /etc/ZavtronicDevices.ini from the overlay; false unless isolated.
bool RemoveRegistryFile();

#endif  // ZAV_TESTS_ETCISOLATION_H
