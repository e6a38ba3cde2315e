// The indicator catalogue: the text conversions of an indicator and the catalogue file.
#include "TIndicators.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kmx;

namespace {

const char* const kMacdProgram = "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,26);\r\n";

// Builds a MACD with one parameter and a remark. The parameter's title equals its name because
// reading an INPUT line sets both to the same text, so the round trip can compare equal.
void FillMacd(TIndicator& ind)
{
    ind.SName = "MACD";
    ind.STitle = "指数平滑异同平均线";
    ind.GroupName = "趋向类指标";
    ind.MainWin = false;
    TIndPara* p = ind.Parameters.Add();
    p->SName = p->STitle = "SHORT";
    p->VRangeS = "1";
    p->VRangeE = "100";
    p->VDefault = "12";
    p->Value = "12";
    ind.SProgram = kMacdProgram;
    // The remark begins with '*', the mark that the text reader uses to tell remark lines from
    // program lines.
    ind.Remark = "*DIF上穿DEA为买入信号\r\n";
}

// Every published property of two catalogues, item by item.
void ExpectSameCatalogue(const TIndicators& a, const TIndicators& b)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        const TIndicator& x = *a.GetItem(i);
        const TIndicator& y = *b.GetItem(i);
        SCOPED_TRACE(x.SName);
        // The indicator's own property list is used, while parameters and series use their
        // class-wide lists.
        for (const TPropInfo& prop : x.Properties().WireOrder()) {
            EXPECT_EQ(x.GetPropAsText(prop.name), y.GetPropAsText(prop.name)) << prop.name;
        }
        ASSERT_EQ(x.Parameters.Count(), y.Parameters.Count());
        for (int k = 0; k < x.Parameters.Count(); ++k) {
            for (const TPropInfo& prop : TIndPara::StaticProperties().WireOrder()) {
                EXPECT_EQ(x.Parameters.Items(k)->GetPropAsText(prop.name),
                          y.Parameters.Items(k)->GetPropAsText(prop.name));
            }
        }
        ASSERT_EQ(x.Serieses.Count(), y.Serieses.Count());
        for (int k = 0; k < x.Serieses.Count(); ++k) {
            for (const TPropInfo& prop : TIndSerie::StaticProperties().WireOrder()) {
                EXPECT_EQ(x.Serieses.Items(k)->GetPropAsText(prop.name), y.Serieses.Items(k)->GetPropAsText(prop.name));
            }
        }
    }
}

} // namespace

TEST(TIndicator, FullTextOfMacdReadsBackIntoTheSameFields)
{
    TIndicator macd;
    FillMacd(macd);
    const std::string text = macd.GetFullText();
    // MainWin false is written as window 1. Each parameter becomes one INPUT line whose pieces are
    // start, end, default and value, in that order.
    EXPECT_EQ(text, "TECHNAME:=MACD;\r\n"
                    "TECHTITLE:=指数平滑异同平均线;\r\n"
                    "TECHGROUP:=趋向类指标;\r\n"
                    "TECHWIN:=1;\r\n"
                    "SHORT:=INPUT(1,100,12,12);\r\n"
                    "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,26);\r\n"
                    "*DIF上穿DEA为买入信号\r\n");
    // The program text leaves out the group line, the window line and the remark, and keeps the
    // name, title, inputs and program.
    EXPECT_EQ(macd.GetProgramText(), "TECHNAME:=MACD;\r\nTECHTITLE:=指数平滑异同平均线;\r\n"
                                     "SHORT:=INPUT(1,100,12,12);\r\nDIF:EMA(CLOSE,SHORT)-EMA(CLOSE,26);\r\n");

    TIndicators back;
    // An empty name lets the TECHNAME line supply the name. The read copy must then match every
    // field of the original and give back the same text.
    TIndicator* read = back.AddIndicator("", text);
    TIndicators original;
    // Assign copies the hand-filled indicator into a catalogue, so both sides are compared the
    // same way.
    original.Add()->Assign(macd);
    ExpectSameCatalogue(original, back);
    EXPECT_EQ(read->GetFullText(), text);
}

TEST(TIndicator, SetFullTextRules)
{
    TIndicator ind;
    FillMacd(ind);
    // A program line without a line end still gets one before the remark.
    ind.SProgram = "X:C";
    EXPECT_NE(ind.GetFullText().find("X:C\r\n*DIF"), std::string::npos);

    ind.Serieses.Add()->SName = "OLD";
    // Header keys match in any case. Spaces around keys and values are trimmed, blank lines are
    // skipped, and a bare LF or CR is widened to CR LF. Parameters and series are rebuilt from the
    // text, so the 'OLD' series is dropped.
    ind.SetFullText("  techname := kdj ;  \n\n"
                    "TECHTITLE:=no closing semicolon\n"
                    "TECHWIN:=x;\n"
                    "n:=input( 1 , 100 ,9);\r\n"
                    "* remark\r"
                    "K:SMA(C,N,1);\n");
    EXPECT_EQ(ind.SName, "kdj");
    EXPECT_EQ(ind.STitle, "") << "a header without ; reads as empty";
    EXPECT_EQ(ind.GroupName, "趋向类指标") << "kept when the text has no group line";
    // Window 0 means the main window, so the unreadable 'x' turns MainWin on.
    EXPECT_TRUE(ind.MainWin) << "an unreadable window number reads as 0";
    EXPECT_EQ(ind.Remark, "* remark\r\n");
    EXPECT_EQ(ind.SProgram, "K:SMA(C,N,1);\r\n");
    EXPECT_EQ(ind.Serieses.Count(), 0);
    ASSERT_EQ(ind.Parameters.Count(), 1);
    const TIndPara& p = *ind.Parameters.Items(0);
    EXPECT_EQ(p.SName, "n");
    EXPECT_EQ(p.STitle, "n");
    EXPECT_EQ(p.VRangeS, "1");
    EXPECT_EQ(p.VRangeE, "100");
    EXPECT_EQ(p.VDefault, "9");
    EXPECT_EQ(p.Value, "") << "a missing piece reads as empty";
    // The parameter lookup ignores case, so 'N' finds the parameter read as 'n'. An unknown name
    // gives null.
    EXPECT_EQ(FindParameter(ind.Parameters, "N"), ind.Parameters.Items(0));
    EXPECT_EQ(FindParameter(ind.Parameters, "M"), nullptr);
}

TEST(TIndicators, LookUpByNameIgnoresCase)
{
    TIndicators c;
    // An empty text adds an item with only the given name.
    c.AddIndicator("MA", "");
    c.AddIndicator("MACD", "");
    EXPECT_EQ(c.IndexOfName("macd"), 1);
    EXPECT_EQ(c.FindByName("Ma"), c.GetItem(0));
    EXPECT_EQ(c.IndexOfName("KDJ"), -1);
    // An empty name matches nothing, so the lookup returns null.
    EXPECT_EQ(c.FindByName(""), nullptr);
}

TEST(TIndicators, FileKeepsElementStructureAndReadsBackEqual)
{
    TIndicators c;
    FillMacd(*c.Add());
    TIndicator* ma = c.AddIndicator("MA", "TECHWIN:=0;\r\nMA1:MA(CLOSE,5);");
    // The title holds XML special characters, to show that they are escaped on writing and
    // restored on reading.
    ma->STitle = "均线 <&> \"quoted\"";
    TIndSerie* serie = ma->Serieses.Add();
    serie->SName = "MA1";
    serie->SProgram = "MA(CLOSE,5)";

    const QString xml = QString::fromUtf8(c.WriteXml());
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<StyleSheets>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ChartIndicators>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<MainWin>False</MainWin>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<MainWin>True</MainWin>")));
    // A collection element starts with its class name in parentheses, ahead of its items.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Parameters>(TIndParas)")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Serieses>(TIndSeries)")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<SName>MACD</SName>"))) << "Chinese and ASCII are stored as UTF-8";
    EXPECT_EQ(xml.count(QStringLiteral("<Parameters>")), 1) << "MA has no parameters and writes no element";
    EXPECT_EQ(xml.count(QStringLiteral("<Serieses>")), 1);
    EXPECT_FALSE(xml.contains(QStringLiteral("<GroupName></GroupName>"))) << "empty strings are not written";
    // GroupName comes before SName in wire order. MA's group is empty and is not written, so only
    // MACD's group appears.
    EXPECT_TRUE(xml.indexOf(QStringLiteral("<GroupName>")) < xml.indexOf(QStringLiteral("<SName>MACD")));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Chart.ind"));
    ASSERT_TRUE(c.SaveToXml(file));
    TIndicators back;
    ASSERT_TRUE(back.LoadFromXml(file));
    // Loading a file records its path in CatalogFile. The save below with no name writes back to
    // that path.
    EXPECT_EQ(back.CatalogFile, file);
    ExpectSameCatalogue(c, back);
    EXPECT_EQ(back.GetItem(0)->SProgram, kMacdProgram) << "line ends survive the XML as CR LF";

    // Saving without a name goes to the file last loaded.
    back.GetItem(1)->STitle = "changed";
    ASSERT_TRUE(back.SaveToXml());
    TIndicators again;
    again.CatalogFile = file;
    // With no argument, loading reads from CatalogFile.
    ASSERT_TRUE(again.LoadFromXml());
    EXPECT_EQ(again.GetItem(1)->STitle, "changed");
}

TEST(TIndicators, ReadingIgnoresOrderAndDropsNamelessItems)
{
    // The reader looks only inside StyleSheets/ChartIndicators, so the TIndicator under Other is
    // ignored. Within an item, field order does not matter and unknown elements are skipped.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<StyleSheets><Other><TIndicator/></Other><ChartIndicators>
 <TIndicator>
  <Parameters>(TIndParas)
   <TIndPara><Value>5</Value><SName>N</SName></TIndPara>
   <TIndPara><Value>7</Value></TIndPara>
  </Parameters>
  <Serieses>(TIndSeries)<TIndSerie><STitle>no name</STitle></TIndSerie></Serieses>
  <Unknown><SName>ignored</SName></Unknown>
  <SName>RSI</SName>
 </TIndicator>
 <Stray/>
</ChartIndicators></StyleSheets>)";
    TIndicators c;
    c.AddIndicator("OLD", "");
    // Reading replaces the whole catalogue, so 'OLD' is gone. The nameless parameter and the
    // nameless series are dropped.
    ASSERT_TRUE(c.ReadXml(xml));
    ASSERT_EQ(c.Count(), 1);
    const TIndicator& rsi = *c.GetItem(0);
    EXPECT_EQ(rsi.SName, "RSI");
    EXPECT_FALSE(rsi.MainWin) << "an absent MainWin reads as False";
    EXPECT_EQ(rsi.STitle, "");
    ASSERT_EQ(rsi.Parameters.Count(), 1);
    EXPECT_EQ(rsi.Parameters.Items(0)->Value, "5");
    EXPECT_EQ(rsi.Serieses.Count(), 0);
}

TEST(TIndicators, DamagedOrMissingFileLeavesTheCatalogue)
{
    QTemporaryDir dir;
    TIndicators c;
    c.AddIndicator("KEEP", "");
    // A missing file returns true and leaves the catalogue as it was.
    ASSERT_TRUE(c.LoadFromXml(dir.filePath(QStringLiteral("absent.ind")))) << "a missing file is not an error";
    EXPECT_EQ(c.Count(), 1);

    // The bad inputs are: empty input, non-XML, an unclosed document, a mismatched end tag, a
    // wrong root, and a second top-level element.
    const QByteArray cases[] = {
        "",
        "not xml at all",
        "<StyleSheets><ChartIndicators><TIndicator><SName>X</SName></TIndicator>",
        "<StyleSheets><ChartIndicators><TIndicator><SName>X</SName></Bad></ChartIndicators></StyleSheets>",
        "<Other/>",
        "<StyleSheets></StyleSheets><Second/>",
    };
    for (const QByteArray& xml : cases) {
        const QString file = dir.filePath(QStringLiteral("bad.ind"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        f.close();
        QString error;
        // Each damaged file fails, fills in the error text, and leaves the one 'KEEP' item in
        // place, so a failed read never half-replaces the catalogue.
        EXPECT_FALSE(c.LoadFromXml(file, &error)) << xml.constData();
        EXPECT_FALSE(error.isEmpty());
        ASSERT_EQ(c.Count(), 1);
        EXPECT_EQ(c.GetItem(0)->SName, "KEEP");
    }
}
