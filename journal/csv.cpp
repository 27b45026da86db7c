#include "journal/csv.h"

std::string csv_field(std::string_view text) {
    std::string f(text);
    for (char &c : f)
        if (c == '\r' || c == '\n') c = ' ';
    if (f.find_first_of(",\"") == std::string::npos) return f;
    std::string q = "\"";
    for (char c : f) {
        if (c == '"') q += '"';
        q += c;
    }
    return q += '"';
}

std::string csv_record(const std::vector<std::string> &fields) {
    std::string r;
    for (std::size_t i = 0; i < fields.size(); i++) {
        if (i) r += ',';
        r += csv_field(fields[i]);
    }
    return r += "\r\n";
}

bool csv_split(std::string_view line, std::vector<std::string> *fields) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    fields->clear();
    std::string f;
    std::size_t i = 0;
    for (;;) {
        f.clear();
        if (i < line.size() && line[i] == '"') {
            i++;
            for (;;) {
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        f += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                f += line[i++];
            }
            // Text after a closing quote belongs to no field of RFC 4180.
            if (i < line.size() && line[i] != ',') return false;
        } else {
            while (i < line.size() && line[i] != ',')
                f += line[i++];
        }
        fields->push_back(f);
        if (i >= line.size()) return true;
        i++; // the comma
    }
}
