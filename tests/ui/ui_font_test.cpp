// Plain texts get a font of their own: the system's UI font, or the bundled
// DejaVu Sans when the system's resolves to the readout's "7-Segment" (as
// under Wine without Windows' fonts, where Qt falls back to the first
// family it knows).
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "ui/look.h"
#include "ui/ui_font.h"
#include "window_fixture.h"

namespace riduridiz::ui::testing {
namespace {

// The resolved family of every text item that does not ask for the
// readout's face (the readout, and its hidden line-height measure).
QStringList plain_text_families(QQuickItem* item) {
    QStringList families;
    if (item == nullptr) return families;
    const QByteArray type = item->metaObject()->className();
    const QFont font = item->property("font").value<QFont>();
    if (type.startsWith("QQuickText") && font.family() != Look::READOUT_FONT_FAMILY)
        families.append(QFontInfo(font).family());
    for (QQuickItem* child : item->childItems()) families += plain_text_families(child);
    return families;
}

TEST(UiFont, WhatServesPlainText) {
    const QString readout = Look::READOUT_FONT_FAMILY;
    struct Case {
        QString resolved;
        bool serves;
    } cases[] = {
        {QString(), false},
        {readout, false},
        {readout.toLower(), false},
        {QStringLiteral("DejaVu Sans"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(serves_plain_text(c.resolved, readout), c.serves) << c.resolved.toStdString();
}

TEST_F(WindowTest, PlainTextsUseTheSystemFontWhenItResolves) {
    EXPECT_EQ(view->ui_font().bundled_id, -1);
    const QStringList families = plain_text_families(quick->contentItem());
    ASSERT_GE(families.size(), 4);  // code, Connect, device, rate, Mute
    for (const QString& family : families) EXPECT_EQ(family, view->ui_font().family);
    EXPECT_NE(view->ui_font().family, Look::READOUT_FONT_FAMILY);
}

// A system UI font that resolves to the readout's face: the bundled font
// takes over, for the application and every plain text, and the readout
// keeps its own.
TEST(UiFontFallback, ASystemFontResolvingToTheReadoutsFaceGivesTheBundledOne) {
    const QFont system_font = QGuiApplication::font();
    QGuiApplication::setFont(QFont(Look::READOUT_FONT_FAMILY));
    {
        WindowModel model;
        QQmlEngine engine;
        auto loaded = WindowLoader::load(engine, model);
        ASSERT_TRUE(loaded) << loaded.error().toStdString();
        const auto view = std::move(*loaded);
        EXPECT_GE(view->ui_font().bundled_id, 0);
        EXPECT_EQ(view->ui_font().family, QLatin1String(BUNDLED_UI_FONT_FAMILY));
        const QStringList families = plain_text_families(view->main_window()->contentItem());
        ASSERT_GE(families.size(), 4);
        for (const QString& family : families) EXPECT_EQ(family, QLatin1String(BUNDLED_UI_FONT_FAMILY));
        QQuickItem* readout = find_item(view->main_window()->contentItem(), QStringLiteral("readoutText"));
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(QFontInfo(readout->property("font").value<QFont>()).family(), Look::READOUT_FONT_FAMILY);
    }
    QGuiApplication::setFont(system_font);
}

}  // namespace
}  // namespace riduridiz::ui::testing
