#pragma once
// quorvel_device picture LOG [HTML]: the log drawn as a page (picture_html.h),
// written to HTML, by default LOG with its extension .html. Answers 0 when
// written, 1 when the log cannot be read or is not a device's log, or the
// page cannot be written, saying why on standard error.
#include <string>

int Picture(const std::string &log, const std::string &html);
// LOG's default page: its extension (or, with none, its end) made .html.
std::string PicturePath(const std::string &log);
