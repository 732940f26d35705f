// The words the user reads about a settings file, and how they reach the screen.

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <vector>

#include "UiTestSupport.h"
#include "app/SettingsNoticeBoxes.h"
#include "ui/MessageBox.h"

namespace keylume {
namespace {

using platform::ReadStatus;
using platform::WriteProblem;
using Kind = SettingsNotice::Kind;

// One notice of every kind with every reason it can carry.
std::vector<SettingsNotice> EveryNotice() {
    // Each ReadStatus with both values of empty gives one kept notice, two left notices (onlyRead
    // true and false) and one left notice per WriteProblem: 13 each, 182 in all, plus 10 save
    // failures, 192 notices.
    std::vector<SettingsNotice> all;
    const ReadStatus reads[] = {ReadStatus::kRead,         ReadStatus::kTooLarge,
                                ReadStatus::kFolder,       ReadStatus::kNotAFile,
                                ReadStatus::kDanglingLink, ReadStatus::kNoAccess,
                                ReadStatus::kFailed};
    const WriteProblem writes[] = {WriteProblem::kFolderNotWritable,
                                   WriteProblem::kFolderMissing,
                                   WriteProblem::kReadOnlyDisk,
                                   WriteProblem::kDiskFull,
                                   WriteProblem::kFolderInPlace,
                                   WriteProblem::kReadOnlyFile,
                                   WriteProblem::kForeignLink,
                                   WriteProblem::kLinkTargetMissing,
                                   WriteProblem::kIsLink,
                                   WriteProblem::kOther};
    // One notice is reused and pushed by copy, so fields set earlier carry into later pushes; the
    // save failures keep the last read status and empty = true.
    SettingsNotice n;
    n.file = "/d/macro.xml";
    n.copy = "/d/macro.xml.unreadable-1";
    for (ReadStatus read : reads) {
        n.readStatus = read;
        for (bool empty : {false, true}) {
            n.empty = empty;
            n.kind = Kind::kKeptUnreadable;
            all.push_back(n);
            n.kind = Kind::kLeftUnreadable;
            n.onlyRead = true;
            all.push_back(n);
            n.onlyRead = false;
            all.push_back(n);
            for (WriteProblem write : writes) {
                n.writeProblem = write;
                all.push_back(n);
            }
            // Resets the write problem so the next kept and onlyRead notices carry kNone.
            n.writeProblem = WriteProblem::kNone;
        }
    }
    n.kind = Kind::kSaveFailed;
    for (WriteProblem write : writes) {
        n.writeProblem = write;
        all.push_back(n);
    }
    return all;
}

// A named fixture on top of the shared UI fixture, which supplies app_.
class SettingsNoticeTest : public test::UiTest {};

// A file as the notices show it: with the system's own separators (a backslash on Windows).
QString Shown(const char* path) {
    // Notices show the file with native separators, so the expected text must be built the same
    // way to compare on Windows.
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

// Every sentence and every reason has its Chinese translation: with the file names taken out, no
// Latin letter is left.
TEST_F(SettingsNoticeTest, EveryTextIsTranslated) {
    ASSERT_TRUE(app_->LoadLanguage("lang_cn"));
    for (const SettingsNotice& n : EveryNotice()) {
        // SCOPED_TRACE puts the whole text into any failure below, which shows the offending
        // notice.
        QString text = SettingsNoticeText(n);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(Shown("/d/macro.xml")));
        if (n.kind == Kind::kKeptUnreadable) {
            EXPECT_TRUE(text.contains("macro.xml.unreadable-1"));
        }
        // Removes the copy's name and then the shown file path, so any Latin letter left must come
        // from untranslated wording.
        text.remove("macro.xml.unreadable-1").remove(Shown("/d/macro.xml"));
        EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]")));
    }
}

TEST_F(SettingsNoticeTest, TheEnglishTextNamesTheFileTheCopyAndTheReason) {
    ASSERT_TRUE(app_->LoadLanguage("lang_en"));
    SettingsNotice kept;
    kept.kind = Kind::kKeptUnreadable;
    kept.file = "/d/macro.xml";
    kept.copy = "/d/macro.xml.unreadable-20261211-153012";
    kept.empty = true;
    // The file is shown with its full path but the copy by its file name alone, followed by "in
    // the same folder"; empty = true gives the "it is empty" reason.
    EXPECT_EQ(SettingsNoticeText(kept),
              "The settings file " + Shown("/d/macro.xml") +
                  " could not be read: it is empty. It was kept as "
                  "macro.xml.unreadable-20261211-153012 in the same folder, and the program goes "
                  "on with default settings for it.");
    SettingsNotice full;
    full.kind = Kind::kSaveFailed;
    full.file = "/d/ledeffect.xml";
    full.writeProblem = WriteProblem::kOther;
    full.detail = "rename: Input/output error";
    // For kOther, the detail text is shown inside parentheses after the generic reason.
    EXPECT_EQ(SettingsNoticeText(full),
              "Your changes could not be saved to " + Shown("/d/ledeffect.xml") +
                  ": the system reported an error (rename: Input/output error). They stay in "
                  "effect until the program ends, and the next change tries again.");
}

// Notices become boxes from the event loop, one per file however many saves fail.
TEST_F(SettingsNoticeTest, BoxesComeFromTheLoopOncePerFile) {
    std::vector<QString> shown;
    // The hook answers every box with OK at once and records its text, so no dialog waits for a
    // user.
    ui::SetMessageBoxAnswerHook([&](const QString& caption, const QString& text, unsigned) {
        EXPECT_EQ(caption, "Warning");
        shown.push_back(text);
        return std::optional<int>(ui::kIdOk);
    });
    // Clears notices remembered by earlier tests; without it a file already warned about would not
    // be shown here.
    ForgetSettingsNotices();
    {
        SettingsNoticeBoxes boxes;
        SettingsNotice n;
        n.kind = Kind::kSaveFailed;
        n.writeProblem = WriteProblem::kDiskFull;
        // Four save failures for two files: a.xml three times and b.xml once should give exactly
        // two boxes.
        for (const char* file : {"/d/a.xml", "/d/a.xml", "/d/b.xml", "/d/a.xml"}) {
            n.file = file;
            ReportSettingsNotice(n);
        }
        // Reporting only queues the notices; nothing is shown until the event loop runs.
        EXPECT_TRUE(shown.empty()) << "not from inside the failing save";
        // Runs the queued work while the boxes object is still alive; it is destroyed when the
        // block closes.
        QCoreApplication::processEvents();
    }
    // The hook and the remembered notices are reset so later tests get real boxes and a fresh
    // per-file record.
    ui::SetMessageBoxAnswerHook(nullptr);
    ForgetSettingsNotices();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].contains(Shown("/d/a.xml")) && shown[0].contains("the disk is full"));
    EXPECT_TRUE(shown[1].contains(Shown("/d/b.xml")));
}

}  // namespace
}  // namespace keylume
