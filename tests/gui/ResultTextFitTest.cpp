// The result sentence measured for real: an offscreen, auto-sized label in Arial 12 px (the
// status-line font) decides which form goes into status line 2.

#include "KV_Allg.h"
#include "ToolsCodePage.h"

#include <QFont>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

constexpr double kSecond = 1.0 / 86400.0;

class StatusFont : public ::testing::Test {
protected:
    void SetUp() override {
        QFont font("Arial");
        font.setPixelSize(12);
        m_label.setFont(font);
        m_measure = [this](const std::string& text) { return LabelTextWidth(m_label, text); };
    }
    QLabel m_label;
    TextWidthMeasure m_measure;
};

TEST_F(StatusFont, LongFormFitsTheStatusLine) {
    DifferenceDescription d = DescribeDifference((3600 + 120 + 3.4) * kSecond, m_measure);
    EXPECT_EQ(Cp1252ToUtf8(d.ShortText), "Die PC-Uhr wurde um 1 Stunde, 2 Minuten und 3,4 Sekunden vor`´gestellt");
    EXPECT_EQ(d.ShortText, d.LongText);
    EXPECT_LE(m_measure(d.ShortText), StatusLineWidth);
}

TEST_F(StatusFont, TooWideLongFormFallsBackToCompactThenClock) {
    const double difference = -(3.0 + (4 * 3600 + 5 * 60 + 6.7) * kSecond);
    const std::string longText = "Die PC-Uhr wurde um 3 Tage, 4 Stunden, 5 Minuten und 6,7 Sekunden zurückgestellt";

    DifferenceDescription d = DescribeDifference(difference, m_measure);
    EXPECT_GT(m_measure(d.LongText), StatusLineWidth);
    EXPECT_EQ(Cp1252ToUtf8(d.LongText), longText);
    EXPECT_EQ(Cp1252ToUtf8(d.ShortText), "Die PC-Uhr wurde um 3 d, 4 h, 5 min und 6,7 s zurückgestellt");

    d = DescribeDifference(difference, m_measure, 300);
    EXPECT_EQ(Cp1252ToUtf8(d.LongText), longText);
    EXPECT_EQ(Cp1252ToUtf8(d.ShortText), "Die PC-Uhr wurde um 3 Tage, 04:05:06,7 zurückgestellt");
}

TEST_F(StatusFont, MeasuringLabelSizesItselfToTheText) {
    int shortWidth = m_measure("Die PC-Uhr");
    int longWidth = m_measure(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    EXPECT_GT(shortWidth, 0);
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_EQ(m_measure("Die PC-Uhr"), shortWidth); // shrinks back as well
}

} // namespace
