/*
 * Turns a call name and a JSON array of positional arguments into a bound Args and runs the
 * registered function. bind() looks the entry up, checks the count against its parameters, and
 * appends the fallbacks of any trailing parameters left out. The resulting Args keeps a pointer to
 * that entry's params, so it must not outlive the table or an add() that replaces the entry. Typed
 * accessors on Args throw CallError naming the parameter, e.g. "path must be text, not a number".
 */
#include "app/call_table.hpp"

#include "app/call_error.hpp"

namespace wb {

namespace {

std::string typeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "text";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "a number";
    }
}

}  // namespace

// Extra arguments of a variadic call have no Param, so they are named by 1-based position: index 3
// of a two-parameter call gives "argument 4".
std::string Args::nameOf(std::size_t i) const {
    if (i < params_->size()) return (*params_)[i].name;
    return "argument " + std::to_string(i + 1);
}

void Args::typeError(std::size_t i, std::string_view expected) const {
    throw CallError(nameOf(i) + " must be " + std::string(expected) + ", not " + typeName(values_.at(i)));
}

const std::string& Args::text(std::size_t i) const {
    const Json& v = values_.at(i);
    if (!v.is_string()) typeError(i, "text");
    return v.get_ref<const std::string&>();
}

bool Args::boolean(std::size_t i) const {
    const Json& v = values_.at(i);
    if (!v.is_boolean()) typeError(i, "true or false");
    return v.get<bool>();
}

// A float is accepted only when it is whole: 3.0 gives 3, while 3.5 falls through to the type
// error.
std::int64_t Args::integer(std::size_t i) const {
    const Json& v = values_.at(i);
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
    }
    // typeError() is [[noreturn]], so no return is needed after it.
    typeError(i, "a whole number");
}

const Json& Args::object(std::size_t i) const {
    const Json& v = values_.at(i);
    if (!v.is_object()) typeError(i, "an object");
    return v;
}

// The name is copied before the entry is moved into the map. A second add() with the same name
// replaces the earlier entry.
void CallTable::add(CallEntry entry) {
    std::string name = entry.name;
    calls_.insert_or_assign(std::move(name), std::move(entry));
}

bool CallTable::has(std::string_view name) const {
    return calls_.count(std::string(name)) != 0;
}

// The order follows the unordered_map and is unspecified.
std::vector<std::string> CallTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : calls_) out.push_back(name);
    return out;
}

const CallEntry& CallTable::find(std::string_view name) const {
    auto it = calls_.find(std::string(name));
    if (it == calls_.end()) throw CallError("no such call: " + std::string(name));
    return it->second;
}

Args CallTable::bind(std::string_view name, const Json& args) const {
    const CallEntry& entry = find(name);
    if (!args.is_array()) throw CallError(entry.name + ": arguments must be an array");
    // Example with renameFile(newName, oldPath, oldName=""): required is 2 and most is 3. Given
    // one argument, this throws "renameFile() takes 2 to 3 argument(s), 1 given". Given two, the
    // loop below appends "" for oldName. A variadic entry has no upper bound and reports "2 or
    // more".
    std::size_t required = 0;
    for (const Param& p : entry.params)
        if (!p.fallback) ++required;
    const std::size_t given = args.size();
    const std::size_t most = entry.params.size();
    if (given < required || (!entry.variadic && given > most)) {
        std::string takes = required == most ? std::to_string(most)
                                             : std::to_string(required) + " to " + std::to_string(most);
        if (entry.variadic) takes = std::to_string(required) + " or more";
        throw CallError(entry.name + "() takes " + takes + " argument(s), " + std::to_string(given) +
                        " given");
    }
    std::vector<Json> values(args.begin(), args.end());
    // Fallbacks are filled from position `given` onward. Only trailing parameters may therefore
    // carry one. When more arguments than params were given, which only a variadic call allows,
    // nothing is added.
    for (std::size_t i = given; i < most; ++i) values.push_back(*entry.params[i].fallback);
    return Args(entry.params, std::move(values));
}

// bind() has already thrown for an unknown name, so this second find() always succeeds.
Json CallTable::invoke(std::string_view name, const Json& args) const {
    Args bound = bind(name, args);
    return find(name).fn(bound);
}

}  // namespace wb
