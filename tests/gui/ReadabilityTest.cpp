// SPDX-License-Identifier: MIT
// What keeps the window readable beyond its colours: coloured texts that
// stand out from the theme's background by the contrast ratio, and the
// status the narrow lamp column cuts shown whole when the lamp is hovered.
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>

#include <wx/panel.h>
#include <wx/uiaction.h>

#include "MainFrameFixture.h"
#include "PellionColours.h"
#include "PellionContrast.h"
#include "PellionGtk.h"

namespace {

using pellion::ContrastRatio;
using pellion::Legible;
using pellion::Rgb;

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kLightTheme{0xF6, 0xF5, 0xF4};  // a light theme's window background
const Rgb kDarkTheme{0x35, 0x35, 0x35};   // a dark theme's

std::string Text(Rgb c) {
    return "RGB(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Hue in degrees of the HSV model; -1 for a grey, which has none.
double Hue(Rgb c) {
    const double r = c.r, g = c.g, b = c.b;
    const double high = std::max({r, g, b}), span = high - std::min({r, g, b});
    if (span == 0) return -1;
    double hue = high == r ? (g - b) / span : high == g ? 2 + (b - r) / span : 4 + (r - g) / span;
    hue *= 60;
    return hue < 0 ? hue + 360 : hue;
}

TEST(Contrast, RatioOfKnownPairs) {
    const struct {
        const char* name;
        Rgb a, b;
        double ratio;
    } cases[] = {
        {"black on white, the most there is", kBlack, kWhite, 21.0},
        {"a colour on itself", {200, 0, 0}, {200, 0, 0}, 1.0},
        {"the lightest grey that passes on white", {0x76, 0x76, 0x76}, kWhite, 4.54},
        {"one step lighter fails", {0x77, 0x77, 0x77}, kWhite, 4.48},
        {"pure red on white", {255, 0, 0}, kWhite, 4.00},
        {"green weighs most: pure green on black", {0, 255, 0}, kBlack, 15.30},
        {"blue weighs least: pure blue on black", {0, 0, 255}, kBlack, 2.44},
        {"the darker red on the light theme", {200, 0, 0}, kLightTheme, 5.58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.ratio, ContrastRatio(c.a, c.b), 0.01);
        EXPECT_DOUBLE_EQ(ContrastRatio(c.a, c.b), ContrastRatio(c.b, c.a)) << "the order of the two does not matter";
    }
}

TEST(Contrast, LegibleKeepsTheHueAndChangesNoMoreThanNeeded) {
    const struct {
        const char* name;
        Rgb text, background;
        bool changed;
    } cases[] = {
        {"green passes on the light theme as it is", {0, 128, 0}, kLightTheme, false},
        {"link blue passes on the light theme as it is", {0, 0, 255}, kLightTheme, false},
        {"pure red on the light theme is darkened", {255, 0, 0}, kLightTheme, true},
        {"olive on the light theme is darkened", {128, 128, 0}, kLightTheme, true},
        {"pale blue on white is darkened", {128, 128, 255}, kWhite, true},
        {"the darker red on the dark theme is lightened", {200, 0, 0}, kDarkTheme, true},
        {"olive on the dark theme is lightened", {107, 107, 0}, kDarkTheme, true},
        {"link blue on black is lightened", {0, 0, 255}, kBlack, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb shown = Legible(c.text, c.background);
        SCOPED_TRACE("shown as " + Text(shown));
        const double ratio = ContrastRatio(shown, c.background);
        EXPECT_GE(ratio, pellion::kMinimumTextContrast);
        EXPECT_EQ(c.changed, shown != c.text);
        if (!c.changed) continue;
        EXPECT_LT(ratio, pellion::kMinimumTextContrast + 0.2) << "changed further than it needs";
        EXPECT_NEAR(Hue(c.text), Hue(shown), 1.0);
        const bool lightBackground = pellion::RelativeLuminance(c.background) > 0.5;
        EXPECT_EQ(lightBackground, pellion::RelativeLuminance(shown) < pellion::RelativeLuminance(c.text))
            << "darker on a light background, lighter on a dark one";
    }
}

TEST(Contrast, WhatCannotPassBecomesBlackOrWhite) {
    EXPECT_EQ(Text(kBlack), Text(Legible({200, 0, 0}, kLightTheme, 25.0)));
    EXPECT_EQ(Text(kWhite), Text(Legible({200, 0, 0}, kDarkTheme, 25.0)));
}

// The pixel a shown window has drawn at (x, y) of its own, read back from
// the display.
bool DrawnPixel(wxWindow* window, int x, int y, wxColour* colour) {
    GdkWindow* drawn = gtk_widget_get_window(window->GetHandle());
    if (!drawn) return false;
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(drawn, x, y, 1, 1);
    if (!pixel) return false;
    const guchar* p = gdk_pixbuf_read_pixels(pixel);
    *colour = wxColour(p[0], p[1], p[2]);
    g_object_unref(pixel);
    return true;
}

TEST(TextColours, StandOutFromTheBackgroundTheThemeDraws) {
    // The background the colours are held against is the one a window's
    // panel, where the details and dialogs draw their texts, really shows.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("background"), wxDefaultPosition, wxSize(200, 100));
    wxPanel* panel = new wxPanel(frame);
    frame->Show();
    wxColour drawn;
    WaitFor("the panel to be drawn", [&] { return DrawnPixel(panel, 10, 10, &drawn) && drawn != *wxBLACK; });
    EXPECT_EQ(PellionTextBackground().GetAsString(wxC2S_HTML_SYNTAX), drawn.GetAsString(wxC2S_HTML_SYNTAX));
    delete frame;
    Flush();

    const Rgb background{PellionTextBackground().Red(), PellionTextBackground().Green(),
                         PellionTextBackground().Blue()};
    const struct {
        const char* name;
        wxColour colour;
    } texts[] = {
        {"red", PellionColour(pellion::Colour::Red)},     {"green", PellionColour(pellion::Colour::Green)},
        {"olive", PellionColour(pellion::Colour::Olive)}, {"link", PellionLinkColour()},
        {"clicked link", PellionClickedLinkColour()},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_GE(ContrastRatio({t.colour.Red(), t.colour.Green(), t.colour.Blue()}, background),
                  pellion::kMinimumTextContrast);
    }
    // The click shows on every theme, where both blues had to change too.
    EXPECT_NE(PellionLinkColour().GetAsString(wxC2S_HTML_SYNTAX),
              PellionClickedLinkColour().GetAsString(wxC2S_HTML_SYNTAX));
}

// ---------------------------------------------------------------------------
// The status cell's tooltip, through the pointer as a user moves it.

// The text of the tooltip on screen, or "" when none shows.
std::string ShownTooltip() {
    std::string text;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!gtk_widget_get_mapped(window) ||
            gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
            continue;
        // The tooltip's label lies a few boxes down.
        std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
            if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) text = gtk_label_get_text(GTK_LABEL(widget));
            if (GTK_IS_CONTAINER(widget))
                gtk_container_forall(
                    GTK_CONTAINER(widget),
                    [](GtkWidget* child, gpointer f) { (*static_cast<decltype(find)*>(f))(child); }, &find);
        };
        find(window);
    }
    g_list_free(windows);
    return text;
}

class StatusTooltipTest : public MainFrameTest {
protected:
    // The centre of a cell on screen.
    wxPoint CellCentre(long row, unsigned column) {
        GtkTreeView* view = GTK_TREE_VIEW(List()->GtkGetTreeView());
        GtkTreePath* path = gtk_tree_path_new_from_indices(int(row), -1);
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(view, path, GTK_TREE_VIEW_COLUMN(List()->GetColumn(column)->GetGtkHandle()), &cell);
        gtk_tree_path_free(path);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
        return wxPoint(x + cell.x + cell.width / 2, y + cell.y + cell.height / 2);
    }

    // Twice, as a hand moving the mouse does: a tooltip that has just been
    // hidden as the pointer left its cell shows again only on a motion after.
    void Hover(long row, unsigned column) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(CellCentre(row, column));
        Flush();
        mouse.MouseMove(CellCentre(row, column) + wxPoint(1, 0));
        Flush();
    }
};

TEST_F(StatusTooltipTest, HoveringALampShowsItsRowsWholeStatus) {
    Scan({GoodSystem(0x1001, "Good", 5), WarnedSystem(), AlarmedSystem()});
    ASSERT_EQ(3, ItemCount());
    GtkWidget* view = List()->GtkGetTreeView();
    // The window connects its list's tooltips when it is built; until it
    // does, the test connects them as the window would.
    if (!gtk_widget_get_has_tooltip(view)) {
        auto* model = listaccess::Model(List());
        Pellion_ShowCellTooltips(List(), PellionSystemListModel::kStatus,
                                 [model](unsigned row) { return model->StatusText(row); });
    }
    frame_->Raise();

    for (long row = 0; row < ItemCount(); ++row) {
        const std::string status = ItemText(row, PellionSystemListModel::kStatus);
        SCOPED_TRACE("row " + std::to_string(row) + ", " + status);
        ASSERT_FALSE(status.empty());
        Hover(row, PellionSystemListModel::kStatus);
        EXPECT_TRUE(WaitFor("the row's status as the lamp's tooltip", [&] { return ShownTooltip() == status; }))
            << "shown: \"" << ShownTooltip() << "\"";
    }
    // The other columns show their texts whole and have no tooltip: the
    // list's handler leaves the question to the next one, this test's.
    int declined = 0;
    const gulong next =
        g_signal_connect(view, "query-tooltip",
                         G_CALLBACK(+[](GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer count) -> gboolean {
                             ++*static_cast<int*>(count);
                             return FALSE;
                         }),
                         &declined);
    Hover(1, PellionSystemListModel::kName);
    EXPECT_TRUE(WaitFor("the list to decline a tooltip over a name", [&] { return declined > 0; }));
    EXPECT_TRUE(WaitFor("no tooltip over a name", [] { return ShownTooltip().empty(); }))
        << "shown: \"" << ShownTooltip() << "\"";
    g_signal_handler_disconnect(view, next);

    // From the keyboard, Ctrl+F1 shows the tooltip of the cursor's row; the
    // pointer rests away from the lamps.
    Hover(0, PellionSystemListModel::kName);
    List()->SetFocus();
    Pellion_PlaceListCursor(List(), 2);
    ASSERT_TRUE(WaitFor("the list to take the focus", [&] { return gtk_widget_has_focus(view); }));
    wxUIActionSimulator().Char(WXK_F1, wxMOD_CONTROL);
    const std::string status = ItemText(2, PellionSystemListModel::kStatus);
    EXPECT_TRUE(WaitFor("the cursor row's status on Ctrl+F1", [&] { return ShownTooltip() == status; }))
        << "shown: \"" << ShownTooltip() << "\"";
}

}  // namespace
