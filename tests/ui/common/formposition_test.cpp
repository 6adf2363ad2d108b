/*
 * Checks that a window's geometry and state survive being saved to the settings store and loaded
 * into another widget, and what happens when the stored values are absent, unreadable or cannot be
 * written. Each form has its own section below "Form Positions", and both functions reach it
 * through the TRegIniFile the caller has already opened.
 */
#include "common/testsupport.h"
#include "ui/common/formposition.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class FormPositionTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so it outlives the TRegIniFile objects
    // inside the tests.
    kvtest::ScopedKorvexHome home;
};

TEST_F(FormPositionTest, FormPositionRoundTripsGeometryAndState)
{
    TRegIniFile ini(u"Software\\Tolvane\\Korvex6\\Tools"_s);
    QWidget saved;
    saved.setGeometry(110, 120, 330, 240);
    ASSERT_TRUE(SaveFormPosition(ini, &saved, u"frmZoom"_s));
    EXPECT_EQ(ini.ReadString(u"Form Positions\\frmZoom"_s, u"Window State"_s, QString()), u"Normal"_s);
    EXPECT_EQ(ini.ReadString(u"Form Positions\\frmZoom"_s, u"Left"_s, QString()), u"110"_s);

    QWidget loaded;
    // Starts from different numbers, so a match afterwards can only come from the store.
    loaded.setGeometry(5, 6, 70, 80);
    EXPECT_TRUE(LoadFormPosition(ini, &loaded, u"frmZoom"_s));
    EXPECT_EQ(loaded.geometry(), QRect(110, 120, 330, 240));
    EXPECT_EQ(loaded.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);

    saved.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(SaveFormPosition(ini, &saved, u"frmZoom"_s));
    EXPECT_EQ(ini.ReadString(u"Form Positions\\frmZoom"_s, u"Window State"_s, QString()), u"Max"_s);
    QWidget maximised;
    EXPECT_TRUE(LoadFormPosition(ini, &maximised, u"frmZoom"_s));
    EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);

    // setWindowState replaces the whole state, so the maximised flag set earlier is gone and "Min"
    // is written.
    saved.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(SaveFormPosition(ini, &saved, u"frmZoom"_s));
    EXPECT_EQ(ini.ReadString(u"Form Positions\\frmZoom"_s, u"Window State"_s, QString()), u"Min"_s);

    // Saving and loading work in a subsection but must leave the caller's object on the path it
    // was opened with.
    EXPECT_EQ(ini.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Tools"_s);
}

TEST_F(FormPositionTest, FormPositionWithNothingOrBadTextStored)
{
    TRegIniFile ini(u"Software\\Tolvane\\Korvex6\\Tools"_s);
    QWidget form;
    form.setGeometry(5, 6, 70, 80);
    EXPECT_FALSE(LoadFormPosition(ini, &form, u"frmNever"_s));
    EXPECT_EQ(form.geometry(), QRect(5, 6, 70, 80)) << "nothing stored leaves the form as it was";
    // The same miss with a maximised form: the state must not fall back to normal either.
    form.setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(LoadFormPosition(ini, &form, u"frmNever"_s));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    form.setWindowState(Qt::WindowNoState);

    // A position that is not a number counts as not stored; a state in another case still counts.
    const QString section = u"Form Positions\\frmBad"_s;
    ini.WriteString(section, u"Top"_s, u"12px"_s);
    ini.WriteString(section, u"Left"_s, u"40"_s);
    ini.WriteString(section, u"Width"_s, u""_s);
    ini.WriteString(section, u"Height"_s, u"90"_s);
    ini.WriteString(section, u"Window State"_s, u"nORMAL"_s);
    EXPECT_FALSE(LoadFormPosition(ini, &form, u"frmBad"_s)) << "a normal window needs its top";
    // Usable values are applied even though the load returns false: Left becomes 40 and Height 90,
    // while Top stays 6 because "12px" is not a number, and Width stays 70.
    EXPECT_EQ(form.geometry(), QRect(40, 6, 70, 90));

    // Top is still unreadable, yet the load now succeeds, since a maximised window does not depend
    // on it.
    ini.WriteString(section, u"Window State"_s, u"max"_s);
    EXPECT_TRUE(LoadFormPosition(ini, &form, u"frmBad"_s));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

TEST_F(FormPositionTest, SaveFormPositionReportsAFailedWrite)
{
    TRegIniFile ini(u"Software\\Tolvane\\Korvex6\\Tools"_s);
    TRegistry other;
    // The order matters: ini is opened first and its key is then deleted through a second object,
    // so the save has nowhere to write. Without the deletion the test would prove nothing, hence
    // the ASSERT.
    ASSERT_TRUE(other.DeleteKey(u"Software\\Tolvane\\Korvex6\\Tools"_s));
    QWidget form;
    EXPECT_FALSE(SaveFormPosition(ini, &form, u"frmZoom"_s)) << "the object's key is gone";
}

} // namespace
