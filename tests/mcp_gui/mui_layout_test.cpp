// The layout half of the GUI library: rows and stretching, alignment inside a framed container,
// screen placement, the click rules across frames and the world-window mouse point.

#include <gtest/gtest.h>

#include <algorithm>

#include "mcp_gui/mui_test_support.h"
#include "projs/mirn_mui/src/ui.h"

namespace Mirn::Test {
namespace {

using Mui::Element;
using Mui::Style;

// An element of fixed size whose draw callback records where it was drawn.
Element fixed(float w, float h, std::vector<std::array<float, 4>>* drawn = nullptr) {
    Element e;
    e.size = Mui::Vec2{w, h};
    if (drawn != nullptr)
        e.draw = [drawn](Mui::DrawCtx&, float x, float y, float bw, float bh) { drawn->push_back({x, y, bw, bh}); };
    return e;
}

// Runs `body` with a context made on the fake host's init record and an update record.
void with_context(FakeHost& host, const std::function<void(Mui::Context&, const Sdk::UpdateParams&)>& body) {
    std::unique_ptr<Mui::Context> context;
    host.withInit([&](MirnPluginInitParams* record) {
        static const uint8_t kFont[4] = {0, 1, 0, 0};
        context = Mui::Context::create(Sdk::InitParams(record), Mui::IconFont{kFont, 4});
    });
    ASSERT_TRUE(context);
    host.withUpdate([&](MirnPluginUpdateParams* record) { body(*context, Sdk::UpdateParams(record)); });
}

TEST(MuiLayout, StretchElementTakesWhatItsRowLeavesOver) {
    FakeHost host;
    with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
        Mui::Ui ui(Style{}, context, update, 1);
        std::vector<std::pair<float, float>> offsets;
        ui.add(fixed(10, 5));
        Element stretch = fixed(20, 5);
        stretch.stretch = true;
        stretch.offset = [&](float dx, float dy) { offsets.emplace_back(dx, dy); };
        ui.add(std::move(stretch));
        ui.add(fixed(30, 5));
        ui.endRow();
        ui.add(fixed(100, 5));
        const Mui::Finished f = ui.finish();
        const Element& stretched = f.element(0, 1);
        EXPECT_EQ(stretched.size.x, 60);
        EXPECT_EQ(offsets, (std::vector<std::pair<float, float>>{{40, 0}}));
        EXPECT_EQ(f.rowSize(0).x, 100);
        EXPECT_EQ(f.total.x, 100);
        EXPECT_EQ(f.total.y, 10);
        // Widening the container later passes the change on.
        f.offset(8, 0);
        EXPECT_EQ(stretched.size.x, 68);
        EXPECT_EQ(offsets.back(), (std::pair<float, float>{8, 0}));

        // A single row leaves nothing over; an empty last row is dropped only after another row.
        Mui::Ui single(Style{}, context, update, 2);
        Element alone = fixed(20, 5);
        alone.stretch = true;
        single.add(std::move(alone));
        single.endRow();
        const Mui::Finished singleRows = single.finish();
        EXPECT_EQ(singleRows.rowCount, 1u);
        EXPECT_EQ(singleRows.element(0, 0).size.x, 20);
        Mui::Ui empty(Style{}, context, update, 3);
        EXPECT_EQ(empty.finish().rowCount, 1u);
    });
}

TEST(MuiLayout, RowAlignmentInsideAFramedContainer) {
    FakeHost host;
    with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
        for (auto [align, expectedX] : {std::pair{Mui::Align::Right, 68.0f}, std::pair{Mui::Align::Center, 35.0f},
                                        std::pair{Mui::Align::Left, 2.0f}}) {
            std::vector<std::array<float, 4>> drawn;
            Style frame;
            frame.border_width = 2;
            frame.align = align;
            Mui::Ui ui(Style{}, context, update, 1);
            ui.frame(frame, false, Mui::Vec2{100, 0}, std::nullopt, false,
                     [&](Mui::Ui& inner) { inner.add(fixed(30, 10, &drawn)); });
            Mui::Finished f = ui.finish();
            const Element& container = f.element(0, 0);
            EXPECT_EQ(container.size.x, 100);
            Mui::DrawCtx ctx{{}, {}, {}, update, 1, 1};
            f.draw(container, ctx, 0, 0, container.size.x, container.size.y);
            ASSERT_EQ(drawn.size(), 1u);  // no shadow direction: only the main pass draws it
            EXPECT_EQ(drawn[0][0], expectedX);
            EXPECT_EQ(drawn[0][1], -2);  // below the inset
        }
    });
}

TEST(MuiLayout, MinimumSizeReplacesTheMeasuredOne) {
    FakeHost host;
    with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
        Mui::Ui ui(Style{}, context, update, 1);
        ui.frame(Style{}, true, Mui::Vec2{50, 30}, std::nullopt, false,
                 [&](Mui::Ui& inner) { inner.add(fixed(80, 10)); });
        const Mui::Finished f = ui.finish();
        EXPECT_EQ(f.element(0, 0).size.x, 50);
        EXPECT_EQ(f.element(0, 0).size.y, 30);
    });
}

TEST(MuiLayout, BottomPlacementPutsTheOuterBoxAboveTheBottomCentre) {
    FakeHost host;
    host.mousePressed = false;
    with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
        Mui::Window w;
        w.placement = Mui::Placement::Bottom;
        w.style.frame_style.kind = Mui::FrameStyle::Kind::None;
        Mui::window(context, w, update, [&](Mui::Ui& ui, const Mui::Input&) { ui.add(fixed(200, 50)); });
    });
    const std::vector<std::string> calls = calls_with(host, "im_draw");
    // The depth-only rectangle covers the root: x -100..100, y 0..50.
    EXPECT_EQ(calls.back(), "im_draw_pop_view_space");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "im_draw_add_rectangle 0 25 0 200 50 0 0 0 0"), calls.end());
    EXPECT_EQ(calls.front(), "im_draw_push_view_space");
}

// A window opened inside another window's content builds on arrays of its own: the outer
// window's half-built tree stays as it was and both draw their elements where they belong.
TEST(MuiLayout, AWindowInsideAnotherKeepsTheOuterTree) {
    FakeHost host;
    host.mousePressed = false;
    std::vector<std::array<float, 4>> outerDrawn, innerDrawn;
    with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
        for (int frame = 0; frame < 2; ++frame) {
            Mui::Window outer;
            outer.key = 1;
            outer.placement = Mui::Placement::TopLeft;
            outer.style.frame_style.kind = Mui::FrameStyle::Kind::None;
            Mui::window(context, outer, update, [&](Mui::Ui& ui, const Mui::Input&) {
                ui.add(fixed(20, 5, &outerDrawn));
                Mui::Window inner = outer;
                inner.key = 2;
                Mui::window(context, inner, update,
                            [&](Mui::Ui& innerUi, const Mui::Input&) { innerUi.add(fixed(10, 10, &innerDrawn)); });
                ui.add(fixed(30, 5, &outerDrawn));
            });
        }
    });
    // Per frame: the inner element once, then the two outer ones side by side.
    ASSERT_EQ(innerDrawn.size(), 2u);
    ASSERT_EQ(outerDrawn.size(), 4u);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(innerDrawn[frame][2], 10);
        EXPECT_EQ(outerDrawn[2 * frame][2], 20);
        EXPECT_EQ(outerDrawn[2 * frame + 1][2], 30);
        EXPECT_EQ(outerDrawn[2 * frame + 1][0], outerDrawn[2 * frame][0] + 20);
    }
}

TEST(MuiLayout, DoubleClickNeedsASecondPressSoonAndNearTheFirst) {
    struct Case {
        int64_t afterReleaseNs;
        float moved;
        bool doubleClick;
    };
    for (const Case& c : {Case{400'000'000, 9, true}, Case{600'000'000, 9, false}, Case{400'000'000, 11, false}}) {
        FakeHost host;
        int64_t now = 1'000'000'000;
        bool seen = false;
        std::vector<bool> flags;
        std::unique_ptr<Mui::Context> context;
        host.withInit([&](MirnPluginInitParams* record) {
            static const uint8_t kFont[4] = {0, 1, 0, 0};
            context = Mui::Context::create(Sdk::InitParams(record), Mui::IconFont{kFont, 4});
        });
        context->clock = [&] { return now; };
        auto draw = [&](bool press, bool release) {
            host.mousePressed = press;
            host.mouseReleased = release;
            host.withUpdate([&](MirnPluginUpdateParams* record) {
                Mui::Window w;
                w.key = 5;
                Mui::window(*context, w, Sdk::UpdateParams(record),
                            [&](Mui::Ui&, const Mui::Input& input) { flags.push_back(input.doubleClick); });
            });
        };
        draw(true, false);  // first press at (12, 34) px
        now += 100'000'000;
        draw(false, true);  // release
        now += c.afterReleaseNs;
        host.mousePos.x += c.moved;
        draw(true, false);
        seen = flags.back();
        EXPECT_EQ(flags, (std::vector<bool>{false, false, c.doubleClick})) << c.afterReleaseNs << " " << c.moved;
        EXPECT_EQ(seen, c.doubleClick);
    }
}

TEST(MuiLayout, WorldWindowMousePointOnThePlane) {
    // Along the plane's normal: where the ray meets z = 0 in window units (the matrix moves the
    // window by (1, 1)); parallel to the plane: the ray origin's x and y.
    for (auto [direction, expected] : {std::pair{std::array<float, 3>{0, 0, -1}, Mui::Vec2{4, 5}},
                                       std::pair{std::array<float, 3>{1, 0, 0}, Mui::Vec2{4, 5}},
                                       std::pair{std::array<float, 3>{1, 0, -1}, Mui::Vec2{11, 5}}}) {
        FakeHost host;
        host.mouseRay = MirnPluginRay{{5, 6, 7}, {direction[0], direction[1], direction[2]}};
        Mui::Vec2 mouse{-1, -1};
        with_context(host, [&](Mui::Context& context, const Sdk::UpdateParams& update) {
            Mui::Window w;
            w.placement = Mui::Placement::Transform;
            w.matrix = MirnPluginMat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1}};
            Mui::window(context, w, update, [&](Mui::Ui&, const Mui::Input& input) { mouse = input.mouse; });
        });
        EXPECT_EQ(mouse, expected);
    }
}


// Element callables live in reused pool blocks: a copy owns its own state, a moved-from one is
// empty, and blocks of every size class come back intact after the tree is gone.
TEST(MuiLayout, CallbacksCopyTheirStateAndPoolBlocksAreReused) {
    std::vector<int> seen;
    Mui::OffsetFn counter = [count = 0, &seen](float, float) mutable { seen.push_back(++count); };
    const Mui::OffsetFn copy = counter;
    counter(0, 0);
    counter(0, 0);
    copy(0, 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));
    Mui::OffsetFn moved = std::move(counter);
    EXPECT_FALSE(counter);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    moved(0, 0);
    EXPECT_EQ(seen.back(), 3);

    for (int round = 0; round < 2; ++round) {
        std::vector<Mui::PoolVector<uint8_t>> blocks;
        for (size_t size : {1u, 16u, 17u, 100u, 4096u, 8192u, 8193u, 20000u})
            blocks.emplace_back(size, static_cast<uint8_t>(size));
        for (const Mui::PoolVector<uint8_t>& b : blocks)
            EXPECT_EQ(std::count(b.begin(), b.end(), static_cast<uint8_t>(b.size())), static_cast<long>(b.size()));
    }
}

}  // namespace
}  // namespace Mirn::Test
