/*
 * Gathers the program's names, version and bundled file paths in one App_Info, and reads the
 * command line with a parser built from it. The info has to be made first, since the parser takes
 * its name, description, version and default debug level from there. The paths are only composed
 * here; whether the files exist is not tested.
 */
#include "wizard/app_info.hpp"

#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/path_text.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace fs = std::filesystem;

namespace {

// The names are UTF-8 text ("Konformitätsreport"), which a path made from a
// narrow string would read in Windows' code page.
fs::path asset(const fs::path& base, std::string_view relative) {
    // A relative base is resolved against the working directory at the time of the call, so later
    // changes of that directory do not affect the stored path. The normalising works on the text
    // alone and follows no links.
    return fs::absolute(base / path_from_text(relative)).lexically_normal();
}

}  // namespace

App_Info make_app_info(const fs::path& bundle_dir) {
    namespace t = texts::app;
    namespace m = texts::menu;
    App_Info info;
    info.name = t::name;
    info.desc = t::desc;
    info.copyright = t::copyright;
    info.version = t::version;
    // Built from the two fields set above, so it must come after them.
    info.title = fmt::format("{} - Version {}", info.name, info.version);
    info.bundle_dir = bundle_dir;
    info.main_icon_file = asset(bundle_dir, "assets/icons/icon_prg.ico");
    info.rnq_icon_file = asset(bundle_dir, "assets/icons/icon_rnq.ico");
    info.pdf_manual_file =
        asset(bundle_dir, "assets/legal/documents/Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf");
    info.pdf_other_file = asset(bundle_dir, "assets/legal/documents/Korvant QM - Verfahrensdokumentation - V1.03.pdf");
    info.pdf_tse_cert_0362_file =
        asset(bundle_dir, "assets/legal/documents/Zertifikat BSI-K-TR-0362-2019 mit Konformitätsreport.pdf");
    info.pdf_tse_cert_0412_file =
        asset(bundle_dir, "assets/legal/documents/Zertifikat BSI-K-TR-0412-2020 mit Konformitätsreport.pdf");
    info.pdf_tse_cert_0620_file =
        asset(bundle_dir, "assets/legal/documents/Zertifikat BSI-K-TR-0620-2025 mit Konformitätsreport.pdf");
    // The entries copy the paths set above and must follow them; a path assigned later would not
    // reach its entry.
    info.help_file_entries = {
        {std::string(m::manual), std::string(m::manual_help), info.pdf_manual_file},
        {std::string(m::other), std::string(m::other_help), info.pdf_other_file},
        {std::string(m::cert_0362), std::string(m::cert_0362_help), info.pdf_tse_cert_0362_file},
        {std::string(m::cert_0412), std::string(m::cert_0412_help), info.pdf_tse_cert_0412_file},
        {std::string(m::cert_0620), std::string(m::cert_0620_help), info.pdf_tse_cert_0620_file},
    };
    return info;
}

App_Info make_app_info() { return make_app_info(kfk::application_dir()); }

cli::ArgumentParser Argument_Parser(const App_Info& info) {
    using cli::Action;
    cli::ArgumentParser parser(info.name, info.desc);
    parser.add_argument("-V", "--version")
        .action(Action::version)
        .version(fmt::format("{} {}", info.name, info.version))
        .help(std::string(texts::app::version_option_help));
    // The range check belongs to the parser, so a level given by the user is between 1 and 50 once
    // parsing has succeeded.
    parser.add_argument("-d", "--debug")
        .metavar("DEBUGLEVEL")
        .type(cli::type_int_range(1, 50))
        .default_value(std::int64_t{info.debug_default})
        .help(std::string(texts::app::debug_option_help));
    return parser;
}

Wizard_Args parse_args(const App_Info& info, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err) {
    const cli::ParsedArgs parsed = Argument_Parser(info).parse_args(args, out, err);
    // The value is looked up by the long option's name without its dashes, so renaming the option
    // means changing this key too.
    return Wizard_Args{static_cast<int>(parsed.get_int("debug"))};
}

}  // namespace kfk::wizard
