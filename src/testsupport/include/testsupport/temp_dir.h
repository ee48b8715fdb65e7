// Scratch directories for tests that touch the file system.
#ifndef TESTSUPPORT_TEMP_DIR_H_
#define TESTSUPPORT_TEMP_DIR_H_

#include <string>

// A fresh directory under the system's temporary folder, removed with
// everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Makes `dir` the working directory until destruction.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string m_previous;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

#endif  // TESTSUPPORT_TEMP_DIR_H_
