// Named user messages between a page and the other plug-ins, in the real mirn_ui on an X server of
// the test's own: libwebview.so with webview_child (WebKitGTK) and a plug-in of the test's (Web View
// Echo, subscribed to "echo_request" only) in the plug-in folder, both in the project's scene. The
// page, of a trusted origin and served by the test on 127.0.0.1, sends named messages from its
// layout client over the station's WebSocket: the one the echo subscribed to reaches it with its
// payload unchanged, the other never; the echo's answer, sent on the web view's channel, comes back
// to the page's callback for its name. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "plugins/webview/support/page_server.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/path.h"
#include "web_view_project.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

constexpr const char* kEchoType = "0e6f3a51-8c2d-4b7e-9f14-6a5d2c8b3e70";

// Until the echo answers, the page sends a message nobody subscribed to and then the request, every
// half second: a request that came before the echo subscribed is lost, the next one is not. The
// payload carries text that JSON escapes (quotes, a backslash, a non-ASCII letter).
constexpr const char* kPage = R"HTML(<html><body style="margin: 0; background: rgb(30, 60, 90)"><script>
if (window.MirnLayoutClient) {
  const layout = new MirnLayoutClient();
  let answered = false;
  layout.registerUserMessageCallback('echo_reply', (payload) => {
    answered = true;
    console.log('echo reply ' + JSON.stringify(payload));
  });
  const ask = setInterval(() => {
    if (answered) { clearInterval(ask); return; }
    layout.sendNamedUserMessage('unheard', {n: 1});
    layout.sendNamedUserMessage('echo_request', {n: 7, text: 'say "h\u00e9" \\ ok'});
  }, 500);
}
console.log('loaded');
</script></body></html>)HTML";

class MirnUiWebViewMessages : public TestUtil::MirnUi {
protected:
    bool logged(const std::string& text, double seconds = 60) const {
        return wait_for([&] { return log_text(data_).find(text) != std::string::npos; }, seconds);
    }
};

TEST_F(MirnUiWebViewMessages, APagesNamedMessageReachesItsSubscriberAndTheAnswerReachesThePage) {
    TestUtil::PageServer server;
    server.serveHtml("/page", kPage);
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));
    TestUtil::install_web_view(plugins);
    std::filesystem::copy_file(MIRN_WEBVIEW_ECHO_PLUGIN, plugins + "libwebview_echo.so");
    spawnOptions_.env = {"XDG_CACHE_HOME=" + root_ + "/cache"};
    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    settings.window.hide_gui = true;
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), false));

    Config::ProjectSettings project = TestUtil::web_view_project(
        {TestUtil::text_option("url", server.url("/page")), TestUtil::text_option("trusted_origins", server.origin())});
    Config::EntitySettings echo;
    echo.id = "Echo";
    echo.type = Config::EntityType::plugin_entity;
    echo.typeData.plugin_entity().type_id = kEchoType;
    project.scene_manager.scenes[0].root_entity.children.push_back(echo);
    const std::string projectPath = root_ + "/messages.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    if (!startOnOwnDisplay({projectPath})) GTEST_SKIP() << "Xvfb could not be started";

    ASSERT_TRUE(logged("echo subscribed")) << log_text(data_);
    ASSERT_TRUE(logged("Web view console: loaded")) << log_text(data_);
    // The page's payload as the subscriber reads it: the same value, written out compactly.
    EXPECT_TRUE(logged(R"(echo got echo_request {"n":7,"text":"say \"hé\" \\ ok"})")) << log_text(data_);
    // The answer, through the web view's channel and the page's WebSocket, to its callback.
    EXPECT_TRUE(logged(R"(Web view console: echo reply {"got":{"n":7,"text":"say \"hé\" \\ ok"}})")) << log_text(data_);
    // A name the echo did not subscribe to never reached it (each one went before a request that did).
    EXPECT_EQ(log_text(data_).find("echo got unheard"), std::string::npos) << log_text(data_);

    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
