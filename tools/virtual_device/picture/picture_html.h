#pragma once
// An exchange drawn as one self-contained HTML page: inline SVG and CSS,
// nothing fetched, no script. A lane a pipe (a row for each kind of line it
// holds), each transfer a mark whose hover shows its line; each stream's
// rate over time with its gaps; the plug-ins and unplugs as vertical lines;
// a summary of the transfers, of what was dropped and of the gaps.
#include <ostream>
#include <string>

#include "exchange_log.h"

void WritePicture(const Exchange &exchange, const std::string &title, std::ostream &out);
