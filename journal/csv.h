// CSV records as RFC 4180 writes them, made safe for a spreadsheet to open:
// a record ends in CR LF; a field holding a comma, a quote, CR or LF is
// quoted (quotes doubled, line breaks kept as they are); a field that a
// spreadsheet would take for a formula (its first character = + - @, TAB or
// CR) gets a leading ' (as does one that begins with ', so that reading back
// is exact); bytes that are not UTF-8 are written as \xHH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text with every byte that is not part of a UTF-8 character written as
// \xHH (two upper-case hex digits); a backslash that would begin such an
// escape is written \x5C itself.
std::string csv_utf8(std::string_view bytes);
// A field as written: csv_utf8, the leading ' where a spreadsheet would run
// a formula, then quoted when it holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);
// The fields joined by commas, ending in CR LF.
std::string csv_record(const std::vector<std::string> &fields);
// Splits one record (its closing CR LF or LF removed, or not) into its fields
// as they stand in the file (a leading ' kept). False when a quoted field is
// not closed (a torn record) or text follows a closing quote.
bool csv_split(std::string_view record, std::vector<std::string> *fields);
// A field as read back, without the ' that csv_field put before it.
std::string csv_value(std::string_view field);
// The number of quote characters in text: a line break ends a record only
// where the quotes after it, to the record's end, are even in number.
std::size_t csv_quotes(std::string_view text);
