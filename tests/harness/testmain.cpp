// testmain.cpp: main() of every C++ test program. Isolates /etc before any
// thread starts, then runs each test in a fresh temporary working directory,
// because the options file and every log live in the current directory.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "etcisolation.h"

namespace {

class FreshWorkingDirectory : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    char tmpl[] = "/tmp/zavtest.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
      fprintf(stderr, "cannot make a fresh working directory\n");
      abort();
    }
    dir_ = tmpl;
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (::chdir(home_.c_str()) != 0) abort();
    std::error_code ec;
    if (info.result() != nullptr && info.result()->Failed()) {
      fprintf(stderr, "working directory kept: %s\n", dir_.c_str());
    } else {
      std::filesystem::remove_all(dir_, ec);
    }
  }

 private:
  std::string home_ = std::filesystem::current_path().string();
  std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string why = IsolateEtc();
  if (!why.empty()) {
    fprintf(stderr,
            "note: /etc is not isolated (%s); tests that write the device "
            "registry will fail and the real /etc stays untouched\n",
            why.c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshWorkingDirectory);
  return RUN_ALL_TESTS();
}
