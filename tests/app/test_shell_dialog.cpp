/*
 * Tests buildDialog, which turns a DialogResource and its ControlResource list into child widgets
 * of a host. Positions are scaled from dialog units to pixels by base units, and each control
 * becomes the Qt widget for its kind with its style flags applied. findControl, controlId and
 * control<T> then look children up by numeric id. Further tests drive UpDownControl with keys and
 * a held arrow on a simulated clock, and check the site-view and about templates. One test
 * measures the contrast of the gauge's percentage text in two Qt styles.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "platform/Clock.h"
#include "resources/DialogTemplate.h"
#include "resources/Dialogs.h"
#include "support/test_shell_app.h"

namespace tavrel {
namespace {

using K = ControlKind;

class ShellDialogBuilder : public ::testing::Test {
  protected:
    void SetUp() override { test::shellTestApplication(); }
};

// The edit sits at 300,17 in dialog units and its label just to its left at 228,17.
constexpr ControlResource PlaceControls[] = {
    {.id = 108, .kind = K::Edit, .x = 300, .y = 17, .w = 180, .h = 12},
    {.id = 109, .kind = K::Static, .text = "ORVI Type :", .x = 228, .y = 17, .w = 71, .h = 13},
};
// A 512 by 320 dialog, which base units of 6 by 13 turn into 768 by 520 pixels.
constexpr DialogResource PlaceDialog = {1, "Places", 512, 320, PlaceControls};

TEST_F(ShellDialogBuilder, PlacesControlsByDialogUnits) {
    // Base units 6 x 13: x and width times 6 / 4, y and height times 13 / 8, rounded.
    QWidget host;
    const QSize size = buildDialog(&host, PlaceDialog, DialogUnits{6, 13});
    // buildDialog both returns the pixel size and resizes the host to it. The edit's x is 300 * 6
    // / 4 = 450 and its width 180 * 6 / 4 = 270.
    EXPECT_EQ(size, QSize(768, 520));
    EXPECT_EQ(host.size(), QSize(768, 520));
    QWidget* edit = findControl(&host, 108);
    ASSERT_NE(edit, nullptr);
    // A control with an id is named c followed by that id.
    EXPECT_EQ(edit->objectName(), "c108");
    EXPECT_EQ(controlId(edit), 108);
    // 17 * 13 / 8 = 27.6 -> 28, 12 * 13 / 8 = 19.5 -> 20.
    EXPECT_EQ(edit->geometry(), QRect(450, 28, 270, 20));
    // 71 * 6 / 4 = 106.5 -> 107, 13 * 13 / 8 = 21.1 -> 21.
    EXPECT_EQ(findControl(&host, 109)->geometry(), QRect(342, 28, 107, 21));
    EXPECT_EQ(host.windowTitle(), "Places");
}

TEST_F(ShellDialogBuilder, UnitsComeFromTheHostFont) {
    QWidget host;
    QFont font = host.font();
    font.setPixelSize(17);
    host.setFont(font);
    const QFontMetrics metrics(font);
    // fromFont takes the average character width plus one as the horizontal base and the line
    // height as the vertical base. buildDialog without explicit units must arrive at the same
    // geometry from the host's font.
    const DialogUnits units = DialogUnits::fromFont(font);
    EXPECT_EQ(units.baseX, metrics.averageCharWidth() + 1);
    EXPECT_EQ(units.baseY, metrics.height());
    buildDialog(&host, PlaceDialog);
    EXPECT_EQ(findControl(&host, 108)->geometry(), units.toPixels(300, 17, 180, 12));
}

// One control of each kind, carrying the style flags under test; the last two have no id.
constexpr ControlResource KindControls[] = {
    {.id = 10, .kind = K::Static, .text = "&Name"},
    {.id = 11, .kind = K::Edit, .style = ctl::Number | ctl::AlignRight},
    {.id = 12, .kind = K::Edit, .style = ctl::Password},
    {.id = 13, .kind = K::Edit, .style = ctl::MultiLine | ctl::ReadOnly | ctl::VScroll},
    {.id = 14, .kind = K::ComboBox, .h = 100},
    {.id = 15, .kind = K::ComboBox, .style = ctl::DropDown},
    {.id = 16, .kind = K::CheckBox, .text = "A1"},
    {.id = 17, .kind = K::RadioButton, .text = "r1"},
    {.id = 18, .kind = K::RadioButton, .text = "r2"},
    {.id = 19, .kind = K::GroupBox, .text = "Main Window"},
    {.id = 20, .kind = K::RadioButton, .text = "r3", .style = ctl::Group},
    {.id = 21, .kind = K::RadioButton, .text = "r4"},
    {.id = 22, .kind = K::PushButton, .text = "OK", .style = ctl::DefaultButton},
    {.id = 23, .kind = K::TreeView, .style = ctl::TreeButtons | ctl::TreeEditLabels},
    {.id = 24, .kind = K::ProgressBar, .style = ctl::Hidden},
    {.id = 25, .kind = K::Edit, .style = ctl::ReadOnly | ctl::Disabled},
    {.id = 26, .kind = K::UpDown, .style = ctl::AutoBuddy | ctl::SetBuddyInt},
    {.id = 27, .kind = K::Slider},
    {.id = 28, .kind = K::TabControl},
    {.id = 29, .kind = K::ListBox},
    {.id = NoControlId, .kind = K::Frame},
    {.id = NoControlId, .kind = K::Icon, .w = 20, .h = 20, .resource = 1001},
};
constexpr DialogResource KindDialog = {2, "Kinds", 300, 200, KindControls};

TEST_F(ShellDialogBuilder, EveryKindAndStyle) {
    QWidget host;
    buildDialog(&host, KindDialog, DialogUnits{6, 13});
    const std::vector<std::pair<int, const char*>> classes = {{10, "QLabel"},
                                                              {11, "QLineEdit"},
                                                              {13, "QPlainTextEdit"},
                                                              {14, "QComboBox"},
                                                              {16, "QCheckBox"},
                                                              {17, "QRadioButton"},
                                                              {19, "QGroupBox"},
                                                              {22, "QPushButton"},
                                                              {23, "QTreeWidget"},
                                                              {24, "QProgressBar"},
                                                              {26, "tavrel::UpDownControl"},
                                                              {27, "QSlider"},
                                                              {28, "QTabBar"},
                                                              {29, "QListWidget"}};
    for (const auto& [id, cls] : classes) {
        QWidget* w = findControl(&host, id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(w->inherits(cls)) << id << " is " << w->metaObject()->className();
    }
    // Controls without an id get no name.
    int unnamed = 0;
    // Only direct children are counted, so widgets a control creates inside itself, such as a
    // combo box's own line edit, are not included.
    for (QWidget* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        unnamed += w->objectName().isEmpty();
    // The two unnamed controls are the frame and the icon built with NoControlId.
    EXPECT_EQ(unnamed, 2);

    // The & in the label's text makes it the buddy of the control after it, the edit with id 11.
    EXPECT_EQ(control<QLabel>(&host, 10)->buddy(), findControl(&host, 11));  // the access key's target
    auto* number = control<QLineEdit>(&host, 11);
    QString text = "12a";
    int pos = 0;
    // The number style installs a validator that rejects letters, so 12a is Invalid.
    EXPECT_EQ(number->validator()->validate(text, pos), QValidator::Invalid);
    EXPECT_TRUE(number->alignment() & Qt::AlignRight);
    EXPECT_EQ(control<QLineEdit>(&host, 12)->echoMode(), QLineEdit::Password);
    control<QLineEdit>(&host, 12)->setText("1234");
    EXPECT_EQ(control<QLineEdit>(&host, 12)->displayText(), "****") << "asterisks, not the style's bullets";
    EXPECT_TRUE(control<QPlainTextEdit>(&host, 13)->isReadOnly());
    EXPECT_FALSE(control<QComboBox>(&host, 14)->isEditable());
    // toPixelsY(100) is 162.5 rounded to 163 pixels at base 13; the built field must be lower than
    // that.
    EXPECT_LT(findControl(&host, 14)->height(),
              (DialogUnits{6, 13}.toPixelsY(100)));  // the list is not the field
    EXPECT_TRUE(control<QComboBox>(&host, 15)->isEditable());
    EXPECT_TRUE(control<QPushButton>(&host, 22)->isDefault());
    EXPECT_TRUE(findControl(&host, 24)->isHidden());
    EXPECT_FALSE(findControl(&host, 25)->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(&host, 25)->isReadOnly());

    // Two groups of radio buttons: a choice in one leaves the other alone.
    auto* r1 = control<QRadioButton>(&host, 17);
    auto* r2 = control<QRadioButton>(&host, 18);
    auto* r3 = control<QRadioButton>(&host, 20);
    auto* r4 = control<QRadioButton>(&host, 21);
    r1->setChecked(true);
    r3->setChecked(true);
    EXPECT_TRUE(r1->isChecked());
    r2->setChecked(true);
    EXPECT_FALSE(r1->isChecked());
    EXPECT_TRUE(r3->isChecked());
    r4->setChecked(true);
    EXPECT_FALSE(r3->isChecked());
    EXPECT_TRUE(r2->isChecked());
}

TEST_F(ShellDialogBuilder, UpDownStepsWithinItsRangeAndShowsItInTheBuddy) {
    QWidget host;
    buildDialog(&host, KindDialog, DialogUnits{6, 13});
    auto* upDown = control<UpDownControl>(&host, 26);
    ASSERT_NE(upDown, nullptr);
    // AutoBuddy attaches the up-down to the control built just before it, the edit with id 25.
    // SetBuddyInt writes the position into that edit as text.
    EXPECT_EQ(upDown->buddy(), findControl(&host, 25));
    upDown->setRange(0, 2048);
    // Positions outside the range clamp to its ends: 3000 becomes 2048, a step up from 2048 stays
    // there, and -5 becomes 0.
    upDown->setPosition(3000);
    EXPECT_EQ(upDown->position(), 2048);
    EXPECT_EQ(control<QLineEdit>(&host, 25)->text(), "2048");
    upDown->step(1);
    EXPECT_EQ(upDown->position(), 2048);
    upDown->step(-1);
    EXPECT_EQ(control<QLineEdit>(&host, 25)->text(), "2047");
    upDown->setPosition(-5);
    EXPECT_EQ(upDown->position(), 0);
}

// A read-only number edit with its up-down, as the set-up dialogs have them, and
// an up-down without a buddy.
constexpr ControlResource HoldControls[] = {
    {.id = 30, .kind = K::Edit, .x = 4, .y = 4, .w = 40, .h = 12, .style = ctl::ReadOnly | ctl::Number},
    {.id = 31,
     .kind = K::UpDown,
     .x = 44,
     .y = 4,
     .w = 10,
     .h = 12,
     .style = ctl::AutoBuddy | ctl::SetBuddyInt},
    {.id = 32, .kind = K::UpDown, .x = 60, .y = 4, .w = 10, .h = 12},
};
// An 80 by 24 dialog in which control 31 takes edit 30 as its buddy and 32 has none.
constexpr DialogResource HoldDialog = {3, "Hold", 80, 24, HoldControls};

// The arrow held on simulated time: a step at once, repeats after a pause, by 5
// after 2 s and by 20 after 5 s, up to the end of the range; the keys step too.
TEST_F(ShellDialogBuilder, AHeldArrowSpeedsUpAndTheKeysStep) {
    // Installing the SimClock as the app clock lets the test set the time by hand. The Restore
    // destructor removes it again even when an ASSERT leaves the test early.
    SimClock clock;
    setAppClock(&clock);
    struct Restore {
        ~Restore() { setAppClock(nullptr); }
    } restore;
    QWidget host;
    buildDialog(&host, HoldDialog, DialogUnits{6, 13});
    auto* buddy = control<QLineEdit>(&host, 30);
    auto* upDown = control<UpDownControl>(&host, 31);
    auto* lone = control<UpDownControl>(&host, 32);
    ASSERT_TRUE(buddy && upDown && lone);
    upDown->setRange(0, 2048);
    upDown->setPosition(0);
    lone->setRange(0, 100);
    auto key = [](QWidget* target, Qt::Key k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };
    auto mouse = [](QWidget* arrow, QEvent::Type type) {
        // Presses or releases at the centre of the given arrow widget. The button state holds the
        // left button only for the press.
        const QPointF p(arrow->width() / 2, arrow->height() / 2);
        QMouseEvent e(type, p, arrow->mapToGlobal(p), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(arrow, &e);
    };

    // The keys, in the read-only buddy (which is also where the focus goes) and in the control itself.
    EXPECT_EQ(upDown->focusProxy(), buddy);
    // Traced: Up steps 0 to 1, PageUp adds 20 to reach 21, Down gives 20, PageDown takes 20 to
    // reach 0, and another Down stays at the bottom of the range.
    const std::pair<Qt::Key, int> keys[] = {
        {Qt::Key_Up, 1}, {Qt::Key_PageUp, 21}, {Qt::Key_Down, 20}, {Qt::Key_PageDown, 0}, {Qt::Key_Down, 0}};
    for (const auto& [k, position] : keys) {
        key(buddy, k);
        EXPECT_EQ(upDown->position(), position) << k;
        EXPECT_EQ(buddy->text(), QString::number(position)) << k;
    }
    EXPECT_TRUE(buddy->isReadOnly());
    key(lone, Qt::Key_PageUp);
    key(lone, Qt::Key_Up);
    // The lone control has no buddy and takes the keys itself: PageUp 20, then Up 1, gives 21.
    EXPECT_EQ(lone->position(), 21);

    // Held: {time since the press, position}; the repeats come every 100 ms from 300 ms on.
    const int64_t start = clock.nowMs();
    mouse(upDown->upArrow(), QEvent::MouseButtonPress);
    EXPECT_EQ(upDown->position(), 1) << "the press steps at once";
    // Traced: the press gives 1. Repeats from 300 to 1900 ms are 17 steps of 1, giving 18. From
    // 2000 ms each step is 5, so 23, and 29 more steps up to 4900 give 168. From 5000 ms each step
    // is 20, so 188, then 748 at 7800. The range end 2048 holds long before 15000 ms.
    const std::pair<int64_t, int> held[] = {{300, 2},    {1900, 18},  {2000, 23},   {4900, 168},
                                            {5000, 188}, {7800, 748}, {15000, 2048}};
    // Starts at the first repeat time and carries over between checkpoints, so each interval tick
    // calls repeatHeldArrow exactly once.
    int64_t at = UpDownControl::RepeatDelayMs;
    for (const auto& [when, position] : held) {
        for (; at <= when; at += UpDownControl::RepeatIntervalMs) {
            clock.advanceTo(start + at);
            upDown->repeatHeldArrow();
        }
        EXPECT_EQ(upDown->position(), position) << when << " ms";
    }
    mouse(upDown->upArrow(), QEvent::MouseButtonRelease);
    // After the release, a repeat call changes nothing.
    upDown->repeatHeldArrow();
    EXPECT_EQ(upDown->position(), 2048);
    // Let go, the next press starts slow again.
    mouse(upDown->downArrow(), QEvent::MouseButtonPress);
    clock.advance(UpDownControl::RepeatDelayMs);
    upDown->repeatHeldArrow();
    mouse(upDown->downArrow(), QEvent::MouseButtonRelease);
    // The down press steps once at once, and the single repeat after the delay steps once more at
    // the slow rate: 2048 to 2046.
    EXPECT_EQ(upDown->position(), 2046);
    EXPECT_EQ(buddy->text(), "2046");
}

TEST_F(ShellDialogBuilder, SiteViewTemplateHasEveryControl) {
    QWidget host;
    buildDialog(&host, SiteViewDialogResource(), DialogUnits{6, 13});
    // At base units 6 by 13 the site view fills the same 768 by 520 pixels as PlaceDialog.
    EXPECT_EQ(host.size(), QSize(768, 520));
    EXPECT_TRUE(findControl(&host, 101)->inherits("QTreeWidget"));
    EXPECT_EQ(findControl(&host, 101)->geometry(), DialogUnits({6, 13}).toPixels(4, 4, 200, 274));
    const std::set<int> edits = {108, 116, 128, 107, 106, 105, 103, 104, 112, 118, 113, 154,
                                 155, 156, 157, 150, 151, 152, 153, 158, 159, 160, 161, 162};
    for (int id : edits) {
        auto* edit = control<QLineEdit>(&host, id);
        ASSERT_NE(edit, nullptr) << id;
        // The panels take no input, and stay legible.
        EXPECT_TRUE(edit->isReadOnly()) << id;
        EXPECT_TRUE(edit->isEnabled()) << id;
    }
    auto* history = control<QPlainTextEdit>(&host, 163);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isReadOnly());
    for (int id : {110, 133, 132, 131, 130, 144, 141, 140, 142, 143, 109, 115, 119, 117}) {
        EXPECT_NE(control<QLabel>(&host, id), nullptr) << id;
    }
    for (int id : {171, 172, 170, 173, 274, 111}) EXPECT_NE(control<QGroupBox>(&host, id), nullptr) << id;
    // Some group boxes and fields start hidden, among them the gauge place 114, whose geometry is
    // still checked below.
    for (int id : {172, 170, 110, 107, 163, 144, 114}) EXPECT_TRUE(findControl(&host, id)->isHidden()) << id;
    for (int id : {171, 173, 274, 111, 108, 112, 113}) EXPECT_FALSE(findControl(&host, id)->isHidden()) << id;
    auto* gaugePlace = control<QProgressBar>(&host, 114);
    ASSERT_NE(gaugePlace, nullptr);
    EXPECT_EQ(gaugePlace->geometry(), DialogUnits({6, 13}).toPixels(300, 261, 180, 12));
}

// Contrast ratio of two colours (1 to 21), from their relative luminance.
double contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The percentage reads at every value, over the filled part and over the part not yet
// filled, in the styles that write it over the fill only and those that write it whole.
TEST_F(ShellDialogBuilder, GaugePercentageReadsAtEveryValue) {
    for (const char* styleName : {"Fusion", "Windows"}) {
        SCOPED_TRACE(styleName);
        std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(styleName)));
        ASSERT_NE(style, nullptr);
        QProgressBar gauge;
        setUpGauge(&gauge);
        gauge.setStyle(style.get());
        gauge.setFormat(QStringLiteral("%p%"));
        gauge.resize(216, 20);
        for (int value = 0; value <= 100; value += 5) {
            SCOPED_TRACE(value);
            gauge.setValue(value);
            gauge.setTextVisible(true);
            // The gauge is grabbed with and without its text. The pixels that differ are the text,
            // and each is measured against the very background it covers.
            const QImage text = gauge.grab().toImage();
            gauge.setTextVisible(false);
            const QImage plain = gauge.grab().toImage();
            // Where the text stands, on each side of the end of the fill (a few pixels off it).
            const int width = QFontMetrics(gauge.font()).horizontalAdvance(gauge.text());
            // The text's column span, centred in the gauge's width.
            const int left = (gauge.width() - width) / 2, right = (gauge.width() + width) / 2;
            // The fill's end in pixels; for example 216 * 35 / 100 = 75 at 35 percent.
            const int fillEnd = gauge.width() * value / 100;
            // The first span is the text over the fill, stopping 6 pixels before its end. The
            // second is the text over the unfilled part, starting 6 pixels after it. At 0 percent
            // the first span is empty, and at 100 percent the second is.
            const std::pair<int, int> parts[] = {{left, std::min(right, fillEnd - 6)},
                                                 {std::max(left, fillEnd + 6), right}};
            for (const auto& [from, to] : parts) {
                // Spans narrower than 3 columns, as when the fill end falls near an edge of the
                // text, are not measured.
                if (to - from < 3) continue;
                double best = 1;
                for (int x = from; x < to; ++x)
                    for (int y = 0; y < text.height(); ++y)
                        best = std::max(best, contrast(text.pixelColor(x, y), plain.pixelColor(x, y)));
                // One pixel with a ratio of 4.5 or more anywhere in the span is enough. best
                // starts at 1, the ratio of two identical pixels.
                EXPECT_GE(best, 4.5) << "text in columns " << from << " to " << to;
            }
        }
    }
}

TEST_F(ShellDialogBuilder, AboutTemplate) {
    QWidget host;
    buildDialog(&host, AboutDialogResource(), DialogUnits{6, 13});
    EXPECT_EQ(host.windowTitle(), "About Tavrel");
    EXPECT_EQ(host.size(), QSize(306, 106));
    EXPECT_EQ(control<QLabel>(&host, 22001)->text(), "Version");
    EXPECT_TRUE(control<QLabel>(&host, 22001)->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(control<QLabel>(&host, 22003)->alignment() & Qt::AlignRight);
    EXPECT_TRUE(control<QPushButton>(&host, 1)->isDefault());
}

}  // namespace
}  // namespace tavrel
