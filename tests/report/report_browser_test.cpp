// The report opened in a real browser: Debian's chromium, headless, loads the
// page, its DOM holds the charts' bars, and a screenshot is kept as a test
// artefact under the build folder's test-artefacts/. Skipped only where
// chromium is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "report/html.hpp"
#include "report/json_report.hpp"
#include "report/write_report.hpp"
#include "report_fixture.hpp"

extern char** environ;

namespace kfk::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::optional<fs::path> find_chromium() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / "chromium";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Runs chromium headless with `extra` arguments, its standard output into
// `out`; gives its exit status. A browser that hangs is ended after a minute
// so that the suite cannot hang with it.
int run_chromium(const fs::path& chromium, const std::vector<std::string>& extra, const fs::path& out,
                 const fs::path& profile, const std::string& window = "1200,1800") {
    std::vector<std::string> args{chromium.string(), "--headless", "--no-sandbox", "--disable-gpu",
                                  "--disable-background-networking", "--user-data-dir=" + profile.string(),
                                  "--window-size=" + window};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
}

TEST(ReportInBrowser, ChartsRenderAndAScreenshotIsKept) {
    const std::optional<fs::path> chromium = find_chromium();
    if (!chromium) GTEST_SKIP() << "chromium ist nicht installiert (scripts/setup.sh installiert es): "
                                   "der Bericht wurde nicht im Browser geöffnet.";
    TempDir dir;
    const auto files = test::write_closings(dir.path(), test::three_closings());
    const fs::path set = dir.path() / "out" / "CSVs";
    const fs::path page = write_report({set, files, test::convert_with_facts(files, dir.path() / "out"), {}, {}});
    ASSERT_EQ(page, dir.path() / "out" / REPORT_FILE);
    EXPECT_TRUE(fs::exists(dir.path() / "out" / REPORT_JSON_FILE)) << "Bericht.json beside Bericht.html";
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "Bericht.json.neu"));
    const std::string url = "file://" + page.string();

    const fs::path dom = dir.path() / "dom.html";
    ASSERT_EQ(run_chromium(*chromium, {"--dump-dom", url}, dom, dir.path() / "profile1"), 0);
    const std::string rendered = test::read_file(dom);
    // The DOM after the script ran: two charts of two days, four bars each.
    EXPECT_EQ(occurrences(rendered, "<svg class=\"chart\""), 2u);
    EXPECT_EQ(occurrences(rendered, "class=\"bar-group\""), 4u);
    EXPECT_EQ(occurrences(rendered, "<rect class=\"bar\""), 8u);
    // The sorting script ran: it titles every sortable column.
    EXPECT_NE(rendered.find("title=\"Sortieren\""), std::string::npos);

    const fs::path artefacts = fs::path(KFK_BINARY_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    const fs::path shot = artefacts / "Bericht.png";
    fs::remove(shot);
    ASSERT_EQ(run_chromium(*chromium, {"--screenshot=" + shot.string(), url}, dir.path() / "shot.out",
                           dir.path() / "profile2"),
              0);
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10'000u);  // a blank page compresses to far less
    fs::copy_file(page, artefacts / REPORT_FILE, fs::copy_options::overwrite_existing);
}

// A page that shows the report in a frame of a phone's 390 px (a browser
// window cannot be made that narrow) and measures it as laid out: the width
// of its content, and the smallest text on screen (SVG text by the size it is
// drawn at), written into the outer body's attributes for --dump-dom.
std::string measuring_page(const std::string& report) {
    std::string escaped;
    for (const char c : report) {
        if (c == '&') escaped += "&amp;";
        else if (c == '"') escaped += "&quot;";
        else escaped += c;
    }
    return R"(<!DOCTYPE html><html><body><iframe id="f" style="width:390px;height:900px;border:0" srcdoc=")" + escaped +
           R"js("></iframe><script>
document.getElementById("f").addEventListener("load", function () {
  var w = this.contentWindow, doc = this.contentDocument, least = 1e9, where = "";
  doc.querySelectorAll("body *").forEach(function (el) {
    var own = Array.prototype.some.call(el.childNodes, function (n) { return n.nodeType === 3 && n.textContent.trim() !== ""; });
    if (!own || el.closest("script,style,title") || el.getClientRects().length === 0) return;
    var size = parseFloat(w.getComputedStyle(el).fontSize);
    if (el instanceof w.SVGElement) { var m = el.getScreenCTM(); if (!m) return; size *= Math.hypot(m.a, m.b); }
    if (size < least) { least = size; where = el.tagName + "." + el.getAttribute("class"); }
  });
  document.body.setAttribute("data-width", doc.documentElement.scrollWidth);
  document.body.setAttribute("data-inner", w.innerWidth);
  document.body.setAttribute("data-least-font", least.toFixed(2));
  document.body.setAttribute("data-least-where", where);
});
</script></body></html>)js";
}

std::string attribute_in(const std::string& dom, const std::string& name) {
    const std::size_t at = dom.find(name + "=\"");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    return dom.substr(start, dom.find('"', start) - start);
}

// On a phone's 390 px the page keeps its width (tables and charts scroll
// inside their sections) and no text is drawn smaller than 11 px.
TEST(ReportInBrowser, ReadableOnANarrowScreen) {
    const std::optional<fs::path> chromium = find_chromium();
    if (!chromium) GTEST_SKIP() << "chromium ist nicht installiert (scripts/setup.sh installiert es).";
    TempDir dir;
    const auto files = test::write_closings(dir.path(), test::three_closings());
    const fs::path page = write_report({dir.path() / "out" / "CSVs", files,
                                        test::convert_with_facts(files, dir.path() / "out"), {}, {}});
    const fs::path measured = dir.path() / "gemessen.html";
    test::write_file(measured, measuring_page(test::read_file(page)));
    const fs::path dom = dir.path() / "dom.html";
    ASSERT_EQ(run_chromium(*chromium, {"--dump-dom", "file://" + measured.string()}, dom, dir.path() / "profile",
                           "390,900"),
              0);
    const std::string rendered = test::read_file(dom);
    const std::string width = attribute_in(rendered, "data-width");
    const std::string least = attribute_in(rendered, "data-least-font");
    ASSERT_FALSE(width.empty()) << "the measuring script did not run";
    EXPECT_LE(std::stoi(width), 390) << "the page is wider than the screen of " << attribute_in(rendered, "data-inner");
    EXPECT_GE(std::stod(least), 11.0) << attribute_in(rendered, "data-least-where");
}

}  // namespace
}  // namespace kfk::report
