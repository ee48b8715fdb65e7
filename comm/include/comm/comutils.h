// File, time and character-set functions of libclipdeck.
#ifndef CLIPDECK_COMM_COMUTILS_H_
#define CLIPDECK_COMM_COMUTILS_H_

#include <string>
#include <vector>

#include "clipdeck/export.h"

namespace zarvo {

// Seconds since 1970-01-01 UTC.
CLIPDECK_EXPORT unsigned long utcsec4now();
// t (seconds since the epoch) in local time: "YYYY-MM-DD hh:mm:ss", or
// "hh:mm:ss" without the date.
CLIPDECK_EXPORT std::string time2String(unsigned long t, bool withDate);
// The same; second receives the seconds field.
CLIPDECK_EXPORT std::string time2StringJudegSecond(unsigned long t, bool withDate, int& second);

// Appends to names the bare names of the files (not folders) in dir that end
// with suffix (any file for an empty suffix). 1008 for an empty dir; 0
// otherwise, also when dir cannot be read (names then unchanged).
CLIPDECK_EXPORT int getFilesInDir(const std::string& dir, const std::string& suffix,
                                  std::vector<std::string>& names);

// Every "\" becomes "/"; with endWithSlash a non-empty path ends with "/".
CLIPDECK_EXPORT void normalizePathname(std::string& path, bool endWithSlash);
// Replaces the extension: "a\b\c.mp4", ".flv", "_1" gives "a/b/c_1.flv".
CLIPDECK_EXPORT void normalizeFileNameWithExt(std::string& path, const std::string& ext,
                                              std::string suffix);
// Renames; the outcome is not reported.
CLIPDECK_EXPORT void moveFile(const std::string& from, const std::string& to);
// Renames "dir/name.ext" to "dir/name<suffix>.ext".
CLIPDECK_EXPORT void moveFileWithAppend(const std::string& path, const std::string& suffix);
// prefix + the seconds since the epoch; getTempFilename puts it in the
// program's folder.
CLIPDECK_EXPORT std::string getTempName(const std::string& prefix);
CLIPDECK_EXPORT std::string getTempFilename(const std::string& prefix);

// UTF-8 to 32-bit wide characters and back; invalid input gives "".
CLIPDECK_EXPORT std::wstring Utf82Unicode(const std::string& utf8);
CLIPDECK_EXPORT std::string Unicode2Utf8(const std::wstring& wide);

// True when all count samples are 0 (also for count 0).
CLIPDECK_EXPORT bool ismemoZero(const short* samples, unsigned int count);

}  // namespace zarvo

#endif  // CLIPDECK_COMM_COMUTILS_H_
