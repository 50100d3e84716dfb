// The slower way in: simdjson's on-demand iterator, for the few files whose
// integers exceed 64 bits (kept as digits) or whose doubles overflow, which
// its tape cannot hold.
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/json_reader.hpp"
#include "json_builders.hpp"

namespace kfk::json_build {

namespace od = simdjson::ondemand;

namespace {

std::string_view trim_token(std::string_view token) {
    while (!token.empty()) {
        const char c = token.back();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') token.remove_suffix(1);
        else break;
    }
    return token;
}

// The JSON number grammar; `fractional` tells whether it has a fraction or exponent.
bool is_json_number(std::string_view t, bool& fractional) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return false;
    if (t[i] == '0') ++i;
    else while (digit(i)) ++i;
    fractional = false;
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        fractional = true;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        fractional = true;
    }
    return i == n;
}

class DocumentBuilder {
public:
    explicit DocumentBuilder(const char* end) : end_(end) {}

    json::Value build(od::value v) {
        switch (check(v.type())) {
            case od::json_type::object: return build_object(check(v.get_object()));
            case od::json_type::array: return build_array(check(v.get_array()));
            case od::json_type::string: return json::Value(check(v.get_string()));
            case od::json_type::number: return build_number(v.raw_json_token());
            case od::json_type::boolean: return json::Value(check(v.get_bool()));
            case od::json_type::null:
                if (!check(v.is_null())) fail(simdjson::N_ATOM_ERROR);
                return json::Value(nullptr);
        }
        fail(simdjson::TAPE_ERROR);
    }

    json::Value build_document(od::document& doc) {
        json::Value result;
        switch (check(doc.type())) {
            case od::json_type::object: result = build_object(check(doc.get_object())); break;
            case od::json_type::array: result = build_array(check(doc.get_array())); break;
            case od::json_type::string: result = json::Value(check(doc.get_string())); break;
            case od::json_type::number: {
                // Reading a top-level number does not move the iterator, so the
                // check for trailing content below would see the number itself.
                const std::string_view raw = check(doc.raw_json_token());
                const std::string_view token = trim_token(raw);
                const char* after = token.data() + token.size();
                for (const char* p = after; p < end_; ++p)
                    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') fail(simdjson::TRAILING_CONTENT);
                return build_number(token);
            }
            case od::json_type::boolean: result = json::Value(check(doc.get_bool())); break;
            case od::json_type::null:
                if (!check(doc.is_null())) fail(simdjson::N_ATOM_ERROR);
                break;
        }
        // Anything but white space after the top-level value is a fault; the
        // document iterator still has a location only when something follows.
        const char* rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS) fail(simdjson::TRAILING_CONTENT);
        return result;
    }

private:
    template <class T>
    static T check(simdjson::simdjson_result<T>&& r) {
        T value{};
        if (auto err = std::move(r).get(value)) fail(err);
        return value;
    }

    [[noreturn]] static void fail(simdjson::error_code err) { throw JsonDecodeError(simdjson::error_message(err)); }

    json::Value build_number(std::string_view raw) {
        const std::string_view token = trim_token(raw);
        bool fractional = false;
        if (!is_json_number(token, fractional)) fail(simdjson::NUMBER_ERROR);
        if (fractional) {
            double d = 0;
            auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
            if (ec == std::errc::result_out_of_range) {
                // Overflow reads as an infinity, underflow as zero, like common JSON readers.
                d = std::strtod(std::string(token).c_str(), nullptr);
            } else if (ec != std::errc() || ptr != token.data() + token.size()) {
                fail(simdjson::NUMBER_ERROR);
            }
            return json::Value(d);
        }
        std::int64_t i = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
        if (ec == std::errc() && ptr == token.data() + token.size()) return json::Value(i);
        return json::Value(json::BigInt{std::string(token)});
    }

    // Nesting deeper than this is refused instead of exhausting the stack; no
    // register writes more than a handful of levels.
    // Same limit as simdjson's tape parser, so both paths read the same files.
    static constexpr int kMaxDepth = static_cast<int>(simdjson::DEFAULT_MAX_DEPTH);

    struct DepthGuard {
        explicit DepthGuard(int& depth) : depth_(depth) {
            if (++depth_ > kMaxDepth) {
                --depth_;
                fail(simdjson::DEPTH_ERROR);
            }
        }
        ~DepthGuard() { --depth_; }
        int& depth_;
    };

    json::Value build_array(od::array arr) {
        DepthGuard guard(depth_);
        json::Array out;
        for (auto element : arr) out.push_back(build(check(std::move(element))));
        return json::Value(std::move(out));
    }

    // Repeated keys: the last value wins, at the position of the first occurrence.
    json::Value build_object(od::object obj) {
        DepthGuard guard(depth_);
        json::Object out;
        std::unordered_map<std::string, std::size_t>* index = nullptr;
        std::unordered_map<std::string, std::size_t> big_index;
        std::size_t count = 0;
        for (auto field_result : obj) {
            od::field field = check(std::move(field_result));
            std::string key(check(field.unescaped_key()));
            json::Value value = build(field.value());
            if (index == nullptr && count >= kLinearLimit) {
                std::size_t pos = 0;
                for (const auto& m : std::as_const(out)) big_index.emplace(std::string(m.key.view()), pos++);
                index = &big_index;
            }
            if (index) {
                auto [it, inserted] = index->emplace(key, count);
                if (!inserted) {
                    out.value_at(it->second) = std::move(value);
                    continue;
                }
            } else if (const std::size_t existing = out.find_index(key); existing != json::Object::npos) {
                out.value_at(existing) = std::move(value);
                continue;
            }
            out.append_unique(std::move(key), std::move(value));
            ++count;
        }
        return json::Value(std::move(out));
    }

    const char* end_;  // end of the JSON text (before the padding)
    int depth_ = 0;

    // Below this many members a linear search for repeated keys beats hashing.
    static constexpr std::size_t kLinearLimit = 24;
};


}  // namespace

json::Value from_on_demand(od::document& doc, const char* end) {
    DocumentBuilder builder(end);
    return builder.build_document(doc);
}

}  // namespace kfk::json_build
