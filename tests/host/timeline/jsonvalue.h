// A small JSON reader for the tests of the trace files: the whole of RFC 8259 (objects, arrays,
// strings with every escape, numbers, true, false, null), strict, so that a trace that a viewer
// would refuse fails here too.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jsontest {

struct Value {
    enum Type { null, boolean, number, string, array, object };
    Type type = null;
    bool flag = false;
    double numeric = 0;
    std::string text;  // UTF-8
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // The member, or a null value when there is none.
    const Value& operator[](const std::string& key) const;
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

// False with the place and the reason in *error when text is no JSON document.
bool parse(const std::string& text, Value* value, std::string* error);

}  // namespace jsontest
