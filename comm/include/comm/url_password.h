// Passwords of URLs kept out of logs and printed text:
// "rtsp://cam:s3cret@10.0.0.5/live" is shown as "rtsp://cam:***@10.0.0.5/live".
#ifndef CLIPDECK_COMM_URL_PASSWORD_H_
#define CLIPDECK_COMM_URL_PASSWORD_H_

#include <string>

// The text with the password of every "scheme://user:password@host" in it
// replaced by "***"; anything else unchanged.
std::string hideUrlPasswords(const std::string& text);

#endif  // CLIPDECK_COMM_URL_PASSWORD_H_
