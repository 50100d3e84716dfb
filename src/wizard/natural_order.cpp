/*
 * Orders file names the way a person reads numbers, so "img2" comes before "img10". natural_less
 * walks both texts in step, comparing digit runs by value and other bytes with ASCII case folded;
 * leading zeros, then case, decide only between texts that are otherwise equal.
 * sort_by_natural_name applies this to the last component of each path.
 */
#include "wizard/natural_order.hpp"

#include <algorithm>

namespace kfk::wizard {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes as unsigned, so UTF-8 letters sort after ASCII as they do by bytes.
unsigned char folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

std::size_t digit_run_end(std::string_view s, std::size_t from) {
    while (from < s.size() && is_digit(s[from])) ++from;
    return from;
}

// <0, 0, >0 for two digit runs by value; `zeros` collects the first
// difference in leading zeros for the tie-break.
int compare_numbers(std::string_view a, std::string_view b, int& zeros) {
    const std::size_t a_zeros = std::min(a.find_first_not_of('0'), a.size());
    const std::size_t b_zeros = std::min(b.find_first_not_of('0'), b.size());
    // Only the first difference is kept, fewer zeros first: "a01b2" against "a1b02" gives 1 at the
    // first run, and the second run cannot change it.
    if (zeros == 0 && a_zeros != b_zeros) zeros = a_zeros < b_zeros ? -1 : 1;
    a.remove_prefix(a_zeros);
    b.remove_prefix(b_zeros);
    // With the zeros gone the longer run is the larger number, so nothing is converted and long
    // runs cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    int zeros = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            const std::size_t a_end = digit_run_end(a, i);
            const std::size_t b_end = digit_run_end(b, j);
            if (const int c = compare_numbers(a.substr(i, a_end - i), b.substr(j, b_end - j), zeros); c != 0)
                return c < 0;
            i = a_end;
            j = b_end;
            continue;
        }
        if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();  // the shorter one first
    if (zeros != 0) return zeros < 0;
    // Only case can still differ here, so raw bytes decide and "A" precedes "a".
    return a < b;
}

// Folders are ignored; the stable sort keeps paths with equal file names in their given order.
void sort_by_natural_name(std::vector<std::filesystem::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::filesystem::path& x, const std::filesystem::path& y) {
        return natural_less(x.filename().string(), y.filename().string());
    });
}

}  // namespace kfk::wizard
