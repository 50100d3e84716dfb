// Parsing follows argparse's own algorithm step by step: the arguments are
// classified into a pattern of 'O' (option), 'A' (value) and '-' ("--"), and
// each action takes the longest run its nargs pattern allows. Reproducing that
// algorithm (instead of a cleaner one) is what keeps the odd corners identical,
// e.g. that "a -v b" leaves "b" unrecognised for a '+' positional.
// Texts are measured in code points, as Python measures them (argparse_text.cpp).
#include "argparse/argparse.hpp"
#include "argparse/argparse_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>


namespace kfk::cli {

namespace {

// Turns a list of argument texts into named values the way Python's argparse does. An
// ArgumentParser owns the Argument definitions; parse_args fills a ParsedArgs with the defaults
// and hands it to a CommandLine made for that one run. This classifies the whole input first, then
// walks from option to option, gives the stretches between them to positionals, and finally looks
// for missing arguments and converts text defaults. Bad input travels as a UsageError and ends as
// a printed message and a ParserExit with code 2. Reading a ParsedArgs under a wrong name or type
// is a programming mistake and throws std::logic_error.
constexpr std::string_view help_help = "show this help message and exit";
constexpr std::string_view version_help = "show program's version number and exit";

std::string type_name_of(const Value& v) {
    // Indexed by the variant's index(), so the order here must follow the order of the
    // alternatives in Value; a new alternative needs a name at the same position.
    static constexpr const char* names[] = {"None", "bool", "int", "str", "list"};
    return names[v.index()];
}

// Throws std::logic_error rather than a usage error: the caller asked for the wrong type, and
// nothing the user typed can cure that.
[[noreturn]] void wrong_type(std::string_view dest, const Value& v, std::string_view wanted) {
    throw std::logic_error("argument value '" + std::string(dest) + "' is " + type_name_of(v) + ", not " +
                           std::string(wanted));
}

// ---------------------------------------------------------------------------
// nargs patterns: argparse matches regular expressions such as "(-*A[A-]*)"
// against the 'O'/'A'/'-' pattern. The expressions are simple enough for a
// small greedy backtracking matcher, which (unlike std::regex) does not recurse
// per character and so copes with thousands of file arguments.
// ---------------------------------------------------------------------------

struct Atom {
    // Both flags may be set, as in the "[A-]*" part of a pattern. The atom then takes values and
    // "--" markers in any mixture.
    bool value;  // may match 'A'
    bool dash;   // may match '-'
    // Bounds on the number of pattern characters, both inclusive. A min of 0 lets the atom match
    // nothing, so matching can go on past it.
    std::size_t min;
    std::size_t max;
};
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// Builds the atoms for one argument. The "dashes" atoms around a positional's values let it
// swallow a "--" marker next to them, so that the marker is not left over as an unrecognised
// argument; values_for later drops it from the strings.
std::vector<Atom> nargs_atoms(const Argument& arg) {
    const Atom dashes{false, true, 0, unbounded};
    std::vector<Atom> atoms;
    if (!arg.takes_value()) {
        // nargs 0: "(-*-*)" for positionals, "()" for options
        if (arg.is_positional()) atoms = {dashes, dashes};
        return atoms;
    }
    switch (arg.nargs()) {
    case Nargs::one: atoms = {dashes, {true, false, 1, 1}, dashes}; break;
    case Nargs::optional: atoms = {dashes, {true, false, 0, 1}, dashes}; break;
    case Nargs::zero_or_more: atoms = {dashes, {true, true, 0, unbounded}}; break;
    case Nargs::one_or_more: atoms = {dashes, {true, false, 1, 1}, {true, true, 0, unbounded}}; break;
    case Nargs::two: atoms = {dashes, {true, false, 1, 1}, {true, false, 1, 1}, dashes}; break;
    }
    // With the pure dash atoms erased and the dash flag cleared, a '-' in the pattern ends an
    // option's values. "-x -- a" gives "O-A", so an -x that needs one value fails instead of
    // reaching over the marker to "a".
    if (!arg.is_positional()) {
        // Options never take "--" as a value: argparse removes '-' from their patterns.
        std::erase_if(atoms, [](const Atom& a) { return !a.value; });
        for (Atom& a : atoms) a.dash = false;
    }
    return atoms;
}

// Tries atom ai at pos with its longest run first and gives characters back one at a time until
// the remaining atoms match too. The recursion is as deep as the number of atoms, however long s
// is. On success ends[i] holds the position just after atom i; entries from failed attempts are
// overwritten. Success does not require that s is used up.
bool match_atoms(const std::vector<Atom>& atoms, std::size_t ai, std::string_view s, std::size_t pos,
                 std::vector<std::size_t>& ends) {
    if (ai == atoms.size()) return true;
    const Atom& atom = atoms[ai];
    std::size_t run = 0;
    while (pos + run < s.size() && run < atom.max &&
           ((s[pos + run] == 'A' && atom.value) || (s[pos + run] == '-' && atom.dash)))
        ++run;
    // Counts n from run down to min, both included. If run is below min the body is not entered
    // and the atom fails; if both are 0 it runs once with n = 0.
    for (std::size_t n = run + 1; n-- > atom.min;) {
        ends[ai] = pos + n;
        if (match_atoms(atoms, ai + 1, s, pos + n, ends)) return true;
    }
    return false;
}

/// Matches the arguments' patterns one after the other at the start of s
/// (re.match); gives the number of pattern characters each argument takes.
std::optional<std::vector<std::size_t>> match_sequence(const std::vector<const Argument*>& args, std::string_view s) {
    std::vector<Atom> atoms;
    std::vector<std::size_t> last_atom;  // index one past each argument's last atom
    for (const Argument* a : args) {
        auto own = nargs_atoms(*a);
        atoms.insert(atoms.end(), own.begin(), own.end());
        last_atom.push_back(atoms.size());
    }
    // For a one-value positional followed by a one_or_more one, "AAA" gives last_atom {3, 6} and
    // ends {0, 1, 1, 1, 2, 3}. The loop below reads ends[2] = 1 and ends[5] = 3 and returns the
    // counts {1, 2}.
    std::vector<std::size_t> ends(atoms.size());
    if (!match_atoms(atoms, 0, s, 0, ends)) return std::nullopt;
    std::vector<std::size_t> counts;
    std::size_t start = 0, first_atom = 0;
    for (std::size_t end_atom : last_atom) {
        // An argument without atoms, such as an option that takes no value, has no entry in ends.
        // It gets a count of 0 and leaves start where it was.
        const std::size_t end = end_atom == first_atom ? start : ends[end_atom - 1];
        counts.push_back(end - start);
        start = end;
        first_atom = end_atom;
    }
    return counts;
}

// ---------------------------------------------------------------------------
// One run of parse_args
// ---------------------------------------------------------------------------

/// An error that argparse reports through parser.error().
struct UsageError {
    // Only the reason, without the program name or usage; ArgumentParser::error adds both when
    // parse_args catches this.
    std::string message;
};

// Returns the error instead of throwing it, so that callers write "throw argument_error(...)" and
// the end of the path shows at the call.
UsageError argument_error(const Argument& arg, const std::string& message) {
    return {"argument " + arg.display_name() + ": " + message};
}

// How one argument text was read when it looks like an option. An absent explicit_arg and an empty
// one differ: "--out" may take its value from the next argument, while "--out=" has already been
// given the empty text.
struct OptionTuple {
    const Argument* action;  // nullptr: looks like an option but is none of ours
    std::string option_string;
    std::optional<std::string> explicit_arg;
};

// Accepts "-5", "-1.5" and "-.5", but not "-", "-5." or "-1e3". parse_optional uses it to tell
// negative values from options, and the constructor to notice options that look like numbers.
bool is_negative_number(std::string_view s) {
    // ^-\d+$|^-\d*\.\d+$ ; Python's '$' also matches before a final newline
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (s.size() < 2 || s[0] != '-') return false;
    s.remove_prefix(1);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto dot = s.find('.');
    if (dot == std::string_view::npos) return digits(s);
    // digits() is true for an empty text, which is what admits "-.5". The part after the dot must
    // not be empty, hence the separate length test.
    return digits(s.substr(0, dot)) && dot + 1 < s.size() && digits(s.substr(dot + 1));
}

// State of a single parse. It keeps references to the parser, the arguments, the result and the
// output stream, so all four must outlive it. run() uses up positionals_ and appends to pattern_
// and extras_, so an object serves for one call.
class CommandLine {
public:
    CommandLine(const ArgumentParser& parser, const std::vector<std::string>& args, ParsedArgs& ns, std::ostream& out)
        : parser_(parser), args_(args), ns_(ns), out_(out) {
        // Every option string gets its own entry in options_, so "-o" and "--out" lead to the same
        // Argument. Positionals are queued in the order they were defined, which is the order they
        // are filled in.
        for (const Argument* a : parser.arguments()) {
            for (const auto& s : a->option_strings()) {
                options_.emplace_back(s, a);
                if (is_negative_number(s)) has_negative_number_options_ = true;
            }
            if (a->is_positional()) positionals_.push_back(a);
        }
    }

    /// Runs argparse's _parse_known_args; gives the arguments nobody took.
    std::vector<std::string> run() {
        // The whole command line is classified before any action runs. An ambiguous option is
        // therefore reported even when "-h" stands before it.
        classify();
        std::size_t start = 0;
        // Goes on while an option lies at or after start. The condition also guarantees that
        // lower_bound in the body finds an entry.
        while (!option_indices_.empty() && start <= option_indices_.rbegin()->first) {
            const std::size_t next = option_indices_.lower_bound(start)->first;
            if (start != next) {
                // Positionals get the stretch before the next option. If they took something, the
                // loop starts over, since start may now be at the option or still short of it.
                const std::size_t end = consume_positionals(start);
                if (end > start) {
                    start = end;
                    continue;
                }
                start = end;
            }
            // No positional wanted the texts from start up to the next option, so they become
            // extras and the walk resumes at that option. Without this, consume_optional would
            // look up an index that has no entry.
            if (!option_indices_.contains(start)) {
                extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(start),
                               args_.begin() + static_cast<std::ptrdiff_t>(next));
                start = next;
            }
            start = consume_optional(start);
        }
        // After the last option the remaining positionals have their final chance. This runs even
        // with nothing left, so that positionals that accept zero values still get their empty
        // match.
        const std::size_t stop = consume_positionals(start);
        extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(stop), args_.end());
        // Must come last, because it relies on seen_ being complete. It throws for missing
        // arguments before the caller gets to see extras_, so that complaint wins over
        // unrecognized arguments.
        check_required_and_convert_defaults();
        return extras_;
    }

private:
    const Argument* find_option(std::string_view s) const {
        for (const auto& [name, arg] : options_)
            if (name == s) return arg;
        return nullptr;
    }

    void classify() {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] == "--") {
                pattern_ += '-';
                // Everything behind the first "--" counts as a value, even if it starts with a
                // dash. The marker and the 'A's keep pattern_ exactly as long as args_, so a
                // position in one is a position in the other.
                pattern_.append(args_.size() - i - 1, 'A');
                break;
            }
            if (auto tuple = parse_optional(args_[i])) {
                option_indices_.emplace(i, std::move(*tuple));
                pattern_ += 'O';
            } else {
                pattern_ += 'A';
            }
        }
    }

    // Decides whether one text is an option; nullopt means it is a value. The order of the tests
    // matters: an exact name comes before prefixes, so "--out" is not ambiguous beside "--output",
    // and known options come before the negative number test.
    std::optional<OptionTuple> parse_optional(const std::string& arg) const {
        if (arg.empty() || arg[0] != '-') return std::nullopt;
        if (const Argument* a = find_option(arg)) return OptionTuple{a, arg, std::nullopt};
        // A lone "-" is a value unless an option of that name exists. Past this point arg has at
        // least two characters, which option_tuples needs when it reads arg[1].
        if (arg.size() == 1) return std::nullopt;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            if (const Argument* a = find_option(std::string_view(arg).substr(0, eq)))
                return OptionTuple{a, arg.substr(0, eq), arg.substr(eq + 1)};
        }
        auto tuples = option_tuples(arg);
        if (tuples.size() > 1) {
            std::vector<std::string> matches;
            for (const auto& t : tuples) matches.push_back(t.option_string);
            throw UsageError{"ambiguous option: " + arg + " could match " + join(matches, ", ")};
        }
        if (tuples.size() == 1) return std::move(tuples.front());
        // "-5" is a value as long as no option of the parser looks like a negative number. Once
        // one does, such texts are treated as options, known or not.
        if (is_negative_number(arg) && !has_negative_number_options_) return std::nullopt;
        if (arg.find(' ') != std::string::npos) return std::nullopt;
        // Looks like an option but matches none. The null action makes consume_optional put the
        // text into extras_ rather than fail at once.
        return OptionTuple{nullptr, arg, std::nullopt};
    }

    /// Options that arg may stand for: long-option prefixes, or a short option
    /// with its value (or further short options) attached.
    std::vector<OptionTuple> option_tuples(const std::string& arg) const {
        std::vector<OptionTuple> result;
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
            // With no '=' eq is npos and substr gives the whole text. "--ver=x" gives the prefix
            // "--ver" and the value "x", and every option string starting with "--ver" is a
            // candidate.
            const std::string prefix = arg.substr(0, eq);
            std::optional<std::string> explicit_arg;
            if (eq != std::string::npos) explicit_arg = arg.substr(eq + 1);
            for (const auto& [name, a] : options_)
                if (name.starts_with(prefix)) result.push_back({a, name, explicit_arg});
        } else {
            // "-vd5" matches "-v" with "d5" attached. The other branch finds options with one dash
            // and a longer name, such as "-verbose" for "-verb". An exact name was found before
            // this call, so the attached part is not empty here.
            const std::string short_prefix = arg.substr(0, 2);
            for (const auto& [name, a] : options_) {
                if (name == short_prefix)
                    result.push_back({a, name, arg.substr(2)});
                else if (name.starts_with(arg))
                    result.push_back({a, name, std::nullopt});
            }
        }
        return result;
    }

    // Gives how many pattern characters the option takes from the start of pattern. Options that
    // may take nothing match even an empty pattern, so the errors below concern those with a
    // minimum.
    std::size_t match_argument(const Argument& action, std::string_view pattern) const {
        if (auto counts = match_sequence({&action}, pattern)) return counts->front();
        switch (action.nargs()) {
        case Nargs::optional: throw argument_error(action, "expected at most one argument");
        case Nargs::one_or_more: throw argument_error(action, "expected at least one argument");
        case Nargs::two: throw argument_error(action, "expected 2 arguments");
        default: throw argument_error(action, "expected one argument");
        }
    }

    std::size_t consume_optional(std::size_t start) {
        // A copy, not a reference: the loop rewrites all three while it works through a cluster of
        // short options, and the map entry stays as classified.
        auto [action, option_string, explicit_arg] = option_indices_.at(start);
        struct Step {
            const Argument* action;
            std::vector<std::string> args;
            std::string option_string;
        };
        // Actions are collected first and carried out after the loop. If a later letter of "-vdx"
        // turns out to be unknown, the error is thrown before -v has changed any value.
        std::vector<Step> steps;
        std::size_t stop = start + 1;
        while (true) {
            if (action == nullptr) {
                extras_.push_back(args_[start]);
                return start + 1;
            }
            if (explicit_arg) {
                // An attached value counts as exactly one 'A', whatever it contains. The count is
                // 0 for an option without a value and 1 for one that accepts it; an option that
                // needs two values throws here.
                const std::size_t count = match_argument(*action, "A");
                if (count == 0 && option_string[1] != '-' && !explicit_arg->empty()) {
                    // "-vd5": -v takes nothing, so "d5" continues as "-d" with "5"
                    steps.push_back({action, {}, option_string});
                    // Measured in bytes but covering a whole code point, so that a letter outside
                    // ASCII is not cut apart. In "-vd5" it is 1: option_string becomes "-d" and
                    // "5" is carried into the next round.
                    const std::size_t first = text::first_code_point_size(*explicit_arg);
                    option_string = option_string.substr(0, 1) + explicit_arg->substr(0, first);
                    const Argument* next = find_option(option_string);
                    if (next == nullptr)
                        throw argument_error(*action, "ignored explicit argument " + text::python_repr(*explicit_arg));
                    action = next;
                    if (explicit_arg->size() > first)
                        explicit_arg = explicit_arg->substr(first);
                    else
                        explicit_arg.reset();
                } else if (count == 1) {
                    stop = start + 1;
                    steps.push_back({action, {*explicit_arg}, option_string});
                    break;
                } else {
                    throw argument_error(*action, "ignored explicit argument " + text::python_repr(*explicit_arg));
                }
            } else {
                const std::size_t first = start + 1;
                // The match starts right behind the option and cannot pass an 'O'. With "-o a -v"
                // the pattern is "OAO", the part examined is "AO", and -o takes one value.
                const std::size_t count = match_argument(*action, std::string_view(pattern_).substr(first));
                stop = first + count;
                steps.push_back({action, slice(first, stop), option_string});
                break;
            }
        }
        for (auto& step : steps) take_action(*step.action, std::move(step.args));
        return stop;
    }

    std::size_t consume_positionals(std::size_t start) {
        const std::string_view rest = std::string_view(pattern_).substr(start);
        std::vector<std::size_t> counts;
        // Looks for the largest number of leading positionals that match together. With two
        // one-value positionals and only "A" before the next option, n = 2 fails and n = 1 gives
        // the first its value; the second waits for a later stretch.
        for (std::size_t n = positionals_.size(); n > 0; --n) {
            std::vector<const Argument*> head(positionals_.begin(), positionals_.begin() + static_cast<std::ptrdiff_t>(n));
            if (auto matched = match_sequence(head, rest)) {
                counts = std::move(*matched);
                break;
            }
        }
        for (std::size_t i = 0; i < counts.size(); ++i) {
            take_action(*positionals_[i], slice(start, start + counts[i]));
            start += counts[i];
        }
        // Positionals that matched zero values are removed as well. An optional one reached before
        // an option is thus settled with its default and cannot take a value that follows later.
        positionals_.erase(positionals_.begin(), positionals_.begin() + static_cast<std::ptrdiff_t>(counts.size()));
        return start;
    }

    std::vector<std::string> slice(std::size_t from, std::size_t to) const {
        return {args_.begin() + static_cast<std::ptrdiff_t>(from), args_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    void take_action(const Argument& action, std::vector<std::string> strings) {
        // Marked even when no value was given, so that check_required_and_convert_defaults leaves
        // this argument alone. values_for has to settle any default itself.
        seen_.insert(&action);
        Value value = values_for(action, std::move(strings));
        switch (action.action()) {
        case Action::store: ns_.set(action.dest(), std::move(value)); break;
        case Action::store_true: ns_.set(action.dest(), true); break;
        case Action::append: {
            // parse_args has already stored a default for this name, so value() finds an entry.
            // The list is copied, extended and stored again; a default list is therefore kept and
            // added to.
            const Value& current = ns_.value(action.dest());
            std::vector<std::string> list;
            if (const auto* held = std::get_if<std::vector<std::string>>(&current)) list = *held;
            if (auto* one = std::get_if<std::string>(&value)) list.push_back(std::move(*one));
            else if (auto* many = std::get_if<std::vector<std::string>>(&value))
                list.insert(list.end(), many->begin(), many->end());
            ns_.set(action.dest(), std::move(list));
            break;
        }
        case Action::count: {
            const Value& current = ns_.value(action.dest());
            // An option without a default starts from None, which counts as 0: "-vvv" stores 1, 2
            // and then 3. A given integer default is counted up from there.
            const std::int64_t n = std::holds_alternative<std::int64_t>(current) ? std::get<std::int64_t>(current) : 0;
            ns_.set(action.dest(), n + 1);
            break;
        }
        case Action::help:
            out_ << parser_.format_help() << std::flush;
            // Leaves the parse at once with code 0, so a missing required argument does not get in
            // the way of help. The output is flushed first.
            throw ParserExit(0);
        case Action::version:
            out_ << text::format_version(action.version(), parser_.prog(), parser_.help_width()) << std::flush;
            throw ParserExit(0);
        }
    }

    Value values_for(const Argument& action, std::vector<std::string> strings) const {
        // Removes just the first "--". Later ones were classified as values, so in "-- a --" the
        // second marker is an ordinary text.
        if (auto dd = std::find(strings.begin(), strings.end(), "--"); dd != strings.end()) strings.erase(dd);
        // An optional value that was left out: a positional gets its default, an option gets None.
        // A text default is converted here because the argument now counts as seen and the final
        // pass skips it.
        if (strings.empty() && action.nargs() == Nargs::optional && action.takes_value()) {
            Value value = action.is_positional() ? action.default_value() : Value{};
            if (auto* s = std::get_if<std::string>(&value)) return convert(action, *s);
            return value;
        }
        if (strings.empty() && action.nargs() == Nargs::zero_or_more && action.is_positional()) {
            Value def = action.default_value();
            if (!std::holds_alternative<std::monostate>(def)) return def;
            return std::vector<std::string>{};
        }
        // These two forms store the bare converted value. The other forms store a list, even when
        // it holds one element: a one_or_more argument given "a" yields ["a"].
        if (strings.size() == 1 && (action.nargs() == Nargs::one || action.nargs() == Nargs::optional) &&
            action.takes_value())
            return convert(action, strings.front());
        std::vector<std::string> list;
        for (const auto& s : strings) {
            Value v = convert(action, s);
            auto* text = std::get_if<std::string>(&v);
            if (text == nullptr)
                throw std::logic_error("the type of list argument '" + action.dest() + "' must give texts");
            list.push_back(std::move(*text));
        }
        return list;
    }

    // Turns a converter's exceptions into usage errors. The message of an ArgumentTypeError is
    // shown as it is; the two standard exceptions give a fixed text built from the converter's
    // name, such as "invalid int value: 'x'".
    static Value convert(const Argument& action, const std::string& s) {
        const Converter conv = action.type() ? *action.type() : type_string();
        try {
            return conv.convert(s);
        } catch (const ArgumentTypeError& e) {
            throw argument_error(action, e.what());
        } catch (const std::invalid_argument&) {
            throw argument_error(action, "invalid " + conv.name + " value: " + text::python_repr(s));
        } catch (const std::out_of_range&) {
            throw argument_error(action, "invalid " + conv.name + " value: " + text::python_repr(s));
        }
    }

    void check_required_and_convert_defaults() {
        std::vector<std::string> missing;
        for (const Argument* a : parser_.arguments()) {
            if (seen_.contains(a)) continue;
            if (a->required()) {
                missing.push_back(a->display_name());
                continue;
            }
            // argparse runs a text default through the type once it is known to be used
            const Value def = a->default_value();
            const auto* text = std::get_if<std::string>(&def);
            if (text == nullptr || a->action() == Action::help || a->action() == Action::version) continue;
            // Another argument may share this dest and have set it already. Converting only while
            // the stored value still equals the default keeps the user's value from being
            // overwritten.
            if (ns_.value(a->dest()) == def) ns_.set(a->dest(), convert(*a, *text));
        }
        if (!missing.empty()) throw UsageError{"the following arguments are required: " + join(missing, ", ")};
    }

    const ArgumentParser& parser_;
    const std::vector<std::string>& args_;
    ParsedArgs& ns_;
    std::ostream& out_;
    // A vector rather than a map, because the order decides how the candidates of an ambiguous
    // option are listed in the message.
    std::vector<std::pair<std::string, const Argument*>> options_;  // in the order defined
    bool has_negative_number_options_ = false;
    std::vector<const Argument*> positionals_;  // those not yet consumed
    // Keyed by position in args_. The walk in run() depends on the map being sorted to find the
    // next and the last option.
    std::map<std::size_t, OptionTuple> option_indices_;
    std::string pattern_;
    std::set<const Argument*> seen_;
    std::vector<std::string> extras_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

Converter type_string() {
    return {"str", [](const std::string& s) -> Value { return s; }};
}

// Overflow is treated like any other bad text, so a number beyond 64 bits ends as "invalid int
// value".
Converter type_int() {
    return {"int", [](const std::string& s) -> Value {
                const auto n = text::parse_python_int(s);
                if (n.status != text::IntStatus::ok) throw std::invalid_argument("invalid int");
                return n.value;
            }};
}

// Both bounds are inclusive. The overflow status has to be tested along with the bounds, because
// the parser then returns 0 as the value, which could lie within the range.
Converter type_int_range(std::int64_t vmin, std::int64_t vmax) {
    return {"int_range_checker", [vmin, vmax](const std::string& s) -> Value {
                const auto n = text::parse_python_int(s);
                if (n.status == text::IntStatus::invalid) throw ArgumentTypeError("value is not a valid int");
                if (n.status == text::IntStatus::overflow || n.value < vmin || n.value > vmax)
                    throw ArgumentTypeError("value is not in range");
                return n.value;
            }};
}

// ---------------------------------------------------------------------------
// Argument
// ---------------------------------------------------------------------------

Argument& Argument::action(Action a) {
    action_ = a;
    return *this;
}
Argument& Argument::nargs(Nargs n) {
    nargs_ = n;
    return *this;
}
Argument& Argument::dest(std::string name) {
    dest_ = std::move(name);
    return *this;
}
Argument& Argument::metavar(std::string name) {
    metavar_ = std::move(name);
    return *this;
}
Argument& Argument::help(std::string text) {
    help_ = std::move(text);
    return *this;
}
Argument& Argument::default_value(Value v) {
    // Having a default at all is recorded apart from its value: even an explicit None makes a
    // zero_or_more positional optional in required().
    default_ = std::move(v);
    return *this;
}
Argument& Argument::type(Converter c) {
    type_ = std::move(c);
    return *this;
}
Argument& Argument::required(bool r) {
    required_ = r;
    return *this;
}
Argument& Argument::version(std::string text) {
    version_ = std::move(text);
    return *this;
}

bool Argument::takes_value() const noexcept {
    return action_ == Action::store || action_ == Action::append;
}

// An option without a metavar shows its dest in capitals, "out_file" as "OUT_FILE"; a positional
// shows its dest unchanged.
std::string Argument::metavar() const {
    if (metavar_) return *metavar_;
    return is_positional() ? dest_ : text::python_upper(dest_);
}

std::string Argument::help() const {
    if (help_) return *help_;
    if (action_ == Action::help) return std::string(help_help);
    if (action_ == Action::version) return std::string(version_help);
    return {};
}

Value Argument::default_value() const {
    if (default_) return *default_;
    if (action_ == Action::store_true) return false;
    return {};
}

// The flag set by required(bool) matters for options alone. For positionals the answer follows
// from nargs and the default.
bool Argument::required() const noexcept {
    if (!is_positional()) return required_;
    if (nargs_ == Nargs::optional) return false;
    // argparse: a '*' positional is required unless it was given a default
    if (nargs_ == Nargs::zero_or_more) return !default_.has_value();
    return true;
}

std::string Argument::display_name() const {
    if (is_positional()) return metavar_ ? *metavar_ : dest_;
    return join(flags_, "/");
}

// ---------------------------------------------------------------------------
// ParsedArgs
// ---------------------------------------------------------------------------

bool ParsedArgs::contains(std::string_view dest) const {
    return values_.find(dest) != values_.end();
}

// The reference points into the stored map, so a later set() for the same name changes what it
// refers to.
const Value& ParsedArgs::value(std::string_view dest) const {
    const auto it = values_.find(dest);
    if (it == values_.end()) throw std::logic_error("no argument value named '" + std::string(dest) + "'");
    return it->second;
}

bool ParsedArgs::is_none(std::string_view dest) const {
    return std::holds_alternative<std::monostate>(value(dest));
}

bool ParsedArgs::get_bool(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    wrong_type(dest, v, "bool");
}

std::int64_t ParsedArgs::get_int(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    wrong_type(dest, v, "int");
}

// Only None becomes nullopt. A value of any other wrong type still throws through get_int.
std::optional<std::int64_t> ParsedArgs::get_optional_int(std::string_view dest) const {
    if (is_none(dest)) return std::nullopt;
    return get_int(dest);
}

const std::string& ParsedArgs::get_string(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    wrong_type(dest, v, "str");
}

const std::vector<std::string>& ParsedArgs::get_list(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
    wrong_type(dest, v, "list");
}

void ParsedArgs::set(const std::string& dest, Value v) {
    values_.insert_or_assign(dest, std::move(v));
}

// ---------------------------------------------------------------------------
// ArgumentParser
// ---------------------------------------------------------------------------

ArgumentParser::ArgumentParser(std::string prog, std::string description, std::string epilog, bool add_help)
    : prog_(std::move(prog)), description_(std::move(description)), epilog_(std::move(epilog)) {
    if (add_help) add_argument("-h", "--help").action(Action::help);
}

// A single name without a dash defines a positional; otherwise every name must be an option string
// not used before in this parser. Breaking these rules throws std::logic_error, since the program
// and not its user is at fault.
Argument& ArgumentParser::add_argument(std::vector<std::string> names) {
    if (names.empty() || names.front().empty()) throw std::logic_error("add_argument needs a name");
    std::string dest;
    if (names.size() == 1 && names.front()[0] != '-') {
        dest = names.front();
        names.clear();
    } else {
        for (const auto& n : names) {
            if (n.empty() || n[0] != '-')
                throw std::logic_error("invalid option string '" + n + "': must start with a character '-'");
            for (const auto& existing : arguments_)
                for (const auto& f : existing->option_strings())
                    if (f == n) throw std::logic_error("conflicting option string: " + n);
        }
        const auto long_name = std::find_if(names.begin(), names.end(),
                                            [](const std::string& n) { return n.size() > 1 && n[1] == '-'; });
        // The first long name decides, or the first name if there is none: {"-o", "--out-file"}
        // gives "out_file". A name made of dashes alone leaves nothing and is refused.
        const std::string& dest_name = long_name != names.end() ? *long_name : names.front();
        dest = dest_name.substr(std::min(dest_name.find_first_not_of('-'), dest_name.size()));
        if (dest.empty()) throw std::logic_error("dest= is required for options like " + names.front());
        std::replace(dest.begin(), dest.end(), '-', '_');
    }
    arguments_.push_back(std::unique_ptr<Argument>(new Argument(std::move(names), std::move(dest))));
    // The Argument lives on the heap behind a unique_ptr, so this reference stays valid for
    // chained setters while later calls make the vector grow.
    return *arguments_.back();
}

std::vector<const Argument*> ArgumentParser::arguments() const {
    std::vector<const Argument*> list;
    for (const auto& a : arguments_) list.push_back(a.get());
    return list;
}

int ArgumentParser::help_width() const {
    return (columns_ ? *columns_ : text::terminal_columns()) - 2;
}

ParsedArgs ArgumentParser::parse_args(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) const {
    try {
        ParsedArgs ns;
        // Arguments sharing a dest keep the default of the one defined first. Help and version
        // store nothing and have no entry in the result.
        for (const auto& a : arguments_)
            if (a->action() != Action::help && a->action() != Action::version && !ns.contains(a->dest()))
                ns.set(a->dest(), a->default_value());
        const auto extras = CommandLine(*this, args, ns, out).run();
        if (!extras.empty()) throw UsageError{"unrecognized arguments: " + join(extras, " ")};
        return ns;
    } catch (const UsageError& e) {
        error(e.message, err);
    }
}

ParsedArgs ArgumentParser::parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_args(args, out, err);
}

std::string ArgumentParser::format_usage() const {
    return text::format_usage(*this);
}

std::string ArgumentParser::format_help() const {
    return text::format_help(*this);
}

// Does not return: it prints the usage and the reason to err and throws ParserExit with code 2.
void ArgumentParser::error(const std::string& message, std::ostream& err) const {
    err << format_usage() << prog_ << ": error: " << message << '\n' << std::flush;
    throw ParserExit(2);
}

}  // namespace kfk::cli
