// exports_probe.cpp: the access layer as a shared library of its own, whose
// exports the export test compares with those of _ZavZoltST. It adds nothing.
