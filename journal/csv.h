// CSV records as RFC 4180 writes them, one record a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or
// LF (quotes doubled). CR and LF become spaces first, so a record is a line.
std::string csv_field(std::string_view text);
// The fields joined by commas, ending in CR LF.
std::string csv_record(const std::vector<std::string> &fields);
// Splits one line (its CR LF or LF already removed, or not) into fields.
// False when a quoted field is not closed (a torn line).
bool csv_split(std::string_view line, std::vector<std::string> *fields);
