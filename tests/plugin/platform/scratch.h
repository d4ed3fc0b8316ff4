// Test helpers: a private current directory per test, since the run's files
// have fixed names and tests run side by side; and the tracer's greymap.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = previous_ / (std::string("scratch_") + test->test_suite_name() + "_" + test->name());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A binary greymap of one grey level, as the tracer writes it.
inline void WriteGreymap(const char* name, int width, int height, unsigned char grey) {
  std::FILE* const file = std::fopen(name, "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P5\n%d %d 255\n", width, height);  // size and grey on one line
  for (long i = 0; i < static_cast<long>(width) * height; ++i) std::fputc(grey, file);
  ASSERT_EQ(std::fclose(file), 0);
}

inline bool FileIsThere(const char* name) { return std::filesystem::exists(name); }
