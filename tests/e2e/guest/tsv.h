#pragma once
// The guest's oracle files: tab-separated, with a heading line.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::testing {

using TsvRecord = std::map<std::string, std::string>;

// The rows of `path` as heading name -> value.
inline std::vector<TsvRecord> readTsv(const std::string& path)
{
    std::vector<TsvRecord> records;
    std::ifstream in(path);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (names.empty()) {
            names = fields;
            continue;
        }
        TsvRecord record;
        for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i)
            record[names[i]] = fields[i];
        records.push_back(record);
    }
    return records;
}

}  // namespace vantrel::testing
