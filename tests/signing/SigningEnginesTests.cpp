#include <gtest/gtest.h>
#include <nss.h>

#include <algorithm>
#include <thread>

#include "TestDatabase.h"
#include "pdf/PDFFile.h"
#include "platform/FileData.h"
#include "signing/AutoFirmaEngine.h"
#include "signing/FallbackEngine.h"
#include "signing/NativeEngine.h"
#include "signing/PDFSigner.h"
#include "signing/SigningEngines.h"
#include "support/PDFFixtures.h"
#include "support/TestPKI.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const AutoFirma::Installation installed{"/usr/bin/java", "/usr/lib/Autofirma/Autofirma.jar"};

TEST(SigningEngines, PreferenceAndAutoFirmaChooseTheEngine) {
    EXPECT_EQ(SigningEngines::preferred("autofirma", installed)->name(), "AutoFirma");
    EXPECT_EQ(
        dynamic_cast<const AutoFirmaEngine&>(*SigningEngines::preferred("autofirma", installed))
            .installation,
        installed);
    EXPECT_EQ(SigningEngines::preferred("autofirma", std::nullopt), nullptr);
    EXPECT_EQ(SigningEngines::preferred("nativo", installed)->name(), "nativo");
    EXPECT_EQ(SigningEngines::preferred("nativo", std::nullopt)->name(), "nativo");
    EXPECT_EQ(SigningEngines::preferred(std::nullopt, installed)->name(),
              "nativo, con AutoFirma de respaldo");
    EXPECT_EQ(SigningEngines::preferred(std::nullopt, std::nullopt)->name(), "nativo");
    // Values are compared exactly: another letter case is no preference.
    for (std::string other : {"AutoFirma", "Nativo", "NATIVO", " nativo", "autofirma ", ""}) {
        EXPECT_EQ(SigningEngines::preferred(other, installed)->name(),
                  "nativo, con AutoFirma de respaldo")
            << other;
        EXPECT_EQ(SigningEngines::preferred(other, std::nullopt)->name(), "nativo") << other;
    }
    auto pair = std::dynamic_pointer_cast<const FallbackEngine>(
        SigningEngines::preferred(std::nullopt, installed));
    ASSERT_NE(pair, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<const NativeEngine>(pair->primary), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<const AutoFirmaEngine>(pair->fallback), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<const NativeEngine>(pair->primary)->keychain, std::nullopt);

    // A caller may name the own engine's store.
    auto own = SigningEngines::preferred("nativo", installed, NativeEngine(fs::path("/tmp/db")));
    EXPECT_EQ(std::dynamic_pointer_cast<const NativeEngine>(own)->keychain, fs::path("/tmp/db"));
}

Certificate testCertificate() {
    Certificate c;
    c.sha1 = testDatabase().rsaSHA1;
    c.name = "PRUEBA FIRMANTE";
    return c;
}

VisibleSignature card(SignaturePlacement::Target target, int pageIndex, Rect rect,
                      std::chrono::system_clock::time_point date) {
    SignatureStamp stamp;
    stamp.certificate = testCertificate();
    stamp.date = date;
    return VisibleSignature{
        SignaturePlacement{std::move(target), pageIndex, rect, "Firma", "", false}, stamp, std::nullopt};
}

// pdfsig's report of a file, trusting the test CA.
std::string pdfsig(const fs::path& file) {
    auto result = testutil::run(
        {"pdfsig", "-nssdir", "sql:" + testDatabase().dir.string(), "-no-ocsp", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return result.out;
}

// The page index of the signature widget's /P, read back with our own reader.
int widgetPage(const std::string& pdf) {
    PDFFile file(pdf);
    auto pages = file.pageRefs();
    for (auto [number, entry] : file.entries()) {
        const PDFObject* object = file.object(PDFRef(number));
        const PDFDictionary* dict = object ? object->dictionary() : nullptr;
        if (!dict || !dict->get("FT") || !dict->get("FT")->name() ||
            *dict->get("FT")->name() != "Sig")
            continue;
        if (!dict->get("P") || !dict->get("P")->reference()) continue;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].number == dict->get("P")->reference()->number) return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(NativeEngine, SignsInvisiblyAndVisiblyAtomicallyLeavingTheSourceAlone) {
    TempDir dir;
    const std::string source = fixtures::textPDF(3);
    writeFile(dir / "doc.pdf", source);
    NativeEngine engine(testDatabase().dir);

    engine.sign(dir / "doc.pdf", dir / "invisible.pdf", testCertificate(), std::nullopt);
    std::string report = pdfsig(dir / "invisible.pdf");
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;

    // An area on page 1 is page index 0; the signing time is the card's date.
    auto date =
        std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));  // 2026-01-01Z
    engine.sign(dir / "doc.pdf", dir / "visible.pdf", testCertificate(),
                card(SignaturePlacement::Target::area(2, Rect{300, 100, 200, 60}), 1,
                     Rect{300, 100, 200, 60}, date));
    std::string signedPDF = readFile(dir / "visible.pdf");
    EXPECT_EQ(widgetPage(signedPDF), 1);
    EXPECT_NE(signedPDF.find("/M (" + PDFSigner::pdfDate(date) + ")"), std::string::npos);
    EXPECT_NE(pdfsig(dir / "visible.pdf").find("Signature is Valid."), std::string::npos);

    EXPECT_EQ(readFile(dir / "doc.pdf"), source);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("tindra-"), std::string::npos)
            << entry.path();
    }
}

TEST(NativeEngine, AFieldThatNoLongerExistsIsSignedAsAnArea) {
    TempDir dir;
    writeFile(dir / "doc.pdf", fixtures::textPDF(2));
    NativeEngine engine(testDatabase().dir);
    auto now = std::chrono::system_clock::now();
    engine.sign(dir / "doc.pdf", dir / "out.pdf", testCertificate(),
                card(SignaturePlacement::Target::field("Firma1"), 1, Rect{72, 72, 200, 60}, now));
    EXPECT_EQ(widgetPage(readFile(dir / "out.pdf")), 1);

    // When the area fails too, the second error is thrown and nothing is written.
    try {
        engine.sign(
            dir / "doc.pdf", dir / "bad.pdf", testCertificate(),
            card(SignaturePlacement::Target::field("Firma1"), 7, Rect{72, 72, 200, 60}, now));
        FAIL();
    } catch (const PDFSigner::Failure& failure) {
        EXPECT_EQ(failure.kind(), PDFSigner::Failure::Kind::pageNotFound);
        EXPECT_STREQ(failure.what(), "No se encuentra la página de la firma.");
    }
    EXPECT_FALSE(fs::exists(dir / "bad.pdf"));

    // An area target has no second try.
    EXPECT_THROW(engine.sign(dir / "doc.pdf", dir / "bad.pdf", testCertificate(),
                             card(SignaturePlacement::Target::area(3, Rect{72, 72, 200, 60}), 0,
                                  Rect{72, 72, 200, 60}, now)),
                 PDFSigner::Failure);

    // A field target that fails for another reason is not tried again as an area (which would
    // fail on its missing page instead).
    writeFile(dir / "restricted.pdf",
              fixtures::encrypt(fixtures::textPDF(2), fixtures::Cipher::aes128,
                                {.restricted = true}));
    try {
        engine.sign(
            dir / "restricted.pdf", dir / "bad.pdf", testCertificate(),
            card(SignaturePlacement::Target::field("Firma1"), 7, Rect{72, 72, 200, 60}, now));
        FAIL();
    } catch (const PDFSigner::Failure& failure) {
        EXPECT_EQ(failure.kind(), PDFSigner::Failure::Kind::restricted);
    }
    EXPECT_FALSE(fs::exists(dir / "bad.pdf"));
}

// The card's page object as a reader of the file found it is taken without walking the tree only
// for that very file, unchanged since (its stamp), and only when it is a page of the tree: every
// other object of the file, a stamp of another state or another file, and the file changed since
// all leave the signer to find the page by its index.
TEST(NativeEngine, APageObjectFoundBeforeIsTakenOnlyFromTheSameFileAndTree) {
    TempDir dir;
    // Three pages, and pages that are not the tree's: one its root does not list, one with no
    // parent, one under a node of its own.
    fixtures::FixtureWriter w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 595 842] >>");
    for (int n : {3, 4, 5, 6}) w.object(n, "<< /Type /Page /Parent 2 0 R >>");
    w.object(7, "<< /Type /Page /MediaBox [0 0 595 842] >>");
    w.object(8, "<< /Type /Page /Parent 9 0 R >>");
    w.object(9, "<< /Type /Pages /Kids [8 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    const std::string source = w.finishClassic("/Root 1 0 R");
    writeFile(dir / "doc.pdf", source);
    NativeEngine engine(testDatabase().dir);
    PDFFile file(source);
    const std::vector<PDFRef> pages = file.pageRefs();
    ASSERT_EQ(pages.size(), 3u);
    const auto now = std::chrono::system_clock::now();
    const Rect rect{300, 100, 200, 60};
    auto signedOn = [&](std::optional<VisibleSignature::KnownPage> known) {
        VisibleSignature visible = card(SignaturePlacement::Target::area(2, rect), 1, rect, now);
        visible.page = known;
        fs::remove(dir / "out.pdf");
        engine.sign(dir / "doc.pdf", dir / "out.pdf", testCertificate(), visible);
        return widgetPage(readFile(dir / "out.pdf"));
    };
    const FileData::Stamp stamp = FileData::map(dir / "doc.pdf")->stamp();
    // Taken as it is: the third page, although the index says the second.
    EXPECT_EQ(signedOn(VisibleSignature::KnownPage{1, pages[2], stamp}), 2);
    EXPECT_EQ(signedOn(std::nullopt), 1);
    // Found for another index.
    EXPECT_EQ(signedOn(VisibleSignature::KnownPage{0, pages[2], stamp}), 1);
    // Of another state of the file: each part of the stamp.
    for (int part = 0; part < 4; ++part) {
        FileData::Stamp other = stamp;
        (part == 0 ? other.size : part == 1 ? other.modified : part == 2 ? other.device
                                                                          : other.inode) += 1;
        EXPECT_EQ(signedOn(VisibleSignature::KnownPage{1, pages[2], other}), 1) << part;
    }
    // Every object of the file that is not a page of its tree.
    for (const auto& entry : file.entries()) {
        const PDFRef ref(entry.first);
        if (std::find(pages.begin(), pages.end(), ref) != pages.end()) continue;
        EXPECT_EQ(signedOn(VisibleSignature::KnownPage{1, ref, stamp}), 1) << entry.first;
    }
    // The same bytes written again are another state of the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    writeFile(dir / "doc.pdf", source);
    EXPECT_EQ(signedOn(VisibleSignature::KnownPage{1, pages[2], stamp}), 1);
}

TEST(NativeEngine, ErrorsReachTheCallerUnchanged) {
    TempDir dir;
    NativeEngine engine(testDatabase().dir);
    try {
        engine.sign(dir / "missing.pdf", dir / "out.pdf", testCertificate(), std::nullopt);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No se ha podido leer «missing.pdf»: no existe.");
    }
    writeFile(dir / "doc.pdf", fixtures::textPDF(1));
    Certificate unknown = testCertificate();
    unknown.sha1 = "00112233445566778899AABBCCDDEEFF00112233";
    EXPECT_THROW(engine.sign(dir / "doc.pdf", dir / "out.pdf", unknown, std::nullopt),
                 SigningIdentity::Error);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));

    // A write that fails after signing leaves neither an output nor a changed source.
    const std::string source = readFile(dir / "doc.pdf");
    try {
        engine.sign(dir / "doc.pdf", dir / "gone" / "out.pdf", testCertificate(), std::nullopt);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No se ha podido guardar «out.pdf»: no existe.");
    }
    EXPECT_EQ(readFile(dir / "doc.pdf"), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A batch's session over a database with a password: the store is opened and the password asked
// once for the batch, and let go with the session; a refusal is not asked again, every file of
// the batch fails with the cancelled error, and the pair never hands such a file to its fallback.
TEST(NativeEngine, ASessionOpensTheKeyOnceAndARefusalStandsForTheBatch) {
    TempDir dir;
    const testpki::NSSDatabase database = testpki::makeNSSDatabase(dir / "db", "secreto");
    Certificate certificate = testCertificate();
    certificate.sha1 = database.rsaSHA1;
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir / ("doc" + std::to_string(i) + ".pdf"));
        writeFile(files.back(), fixtures::textPDF(1 + i));
    }
    int asked = 0;
    std::optional<std::string> answer = "secreto";
    NativeEngine own(database.dir, [&](const std::string&, bool) {
        ++asked;
        return answer;
    });
    {
        std::unique_ptr<SigningEngine::Session> session = own.session();
        for (const fs::path& file : files) {
            const fs::path out = dir / ("signed-" + file.filename().string());
            session->sign(file, out, certificate, std::nullopt);
            const auto report = testutil::run({"pdfsig", "-nssdir", "sql:" + database.dir.string(),
                                               "-no-ocsp", out.string()});
            EXPECT_NE(report.out.find("Signature is Valid."), std::string::npos) << report.out;
        }
        EXPECT_EQ(asked, 1);
    }
    EXPECT_FALSE(NSS_IsInitialized());

    struct Counting : SigningEngine {
        std::string name() const override { return "AutoFirma"; }
        void sign(const fs::path&, const fs::path&, const Certificate&,
                  const std::optional<VisibleSignature>&) const override {
            ++calls;
        }
        mutable int calls = 0;
    };
    auto fallback = std::make_shared<Counting>();
    FallbackEngine pair(std::make_shared<NativeEngine>(own), fallback, [](std::string_view) {});
    asked = 0;
    answer.reset();
    {
        std::unique_ptr<SigningEngine::Session> session = pair.session();
        for (const fs::path& file : files) {
            try {
                session->sign(file, dir / "refused.pdf", certificate, std::nullopt);
                ADD_FAILURE() << "signed without the key";
            } catch (const SigningIdentity::Error& error) {
                EXPECT_TRUE(error.cancelled);
                EXPECT_STREQ(error.what(), SigningIdentity::cancelledMessage);
            }
        }
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fallback->calls, 0);
    EXPECT_FALSE(fs::exists(dir / "refused.pdf"));
    EXPECT_FALSE(NSS_IsInitialized());
}

// A page that does not exist fails before AutoFirma runs, with the own engine's sentence.
TEST(AutoFirmaEngine, APlacementPastTheLastPageFailsBeforeRunning) {
    TempDir dir;
    writeFile(dir / "doc.pdf", fixtures::textPDF(2));
    AutoFirmaEngine engine({"/nonexistent/java", "/nonexistent/autofirma.jar"});
    auto now = std::chrono::system_clock::now();
    EXPECT_THROW(engine.sign(dir / "doc.pdf", dir / "out.pdf", testCertificate(),
                             card(SignaturePlacement::Target::area(3, Rect{72, 72, 200, 60}), 2,
                                  Rect{72, 72, 200, 60}, now)),
                 PDFSigner::Failure);
    // On an existing page the run goes ahead (and here cannot start Java).
    EXPECT_THROW(engine.sign(dir / "doc.pdf", dir / "out.pdf", testCertificate(),
                             card(SignaturePlacement::Target::area(2, Rect{72, 72, 200, 60}), 1,
                                  Rect{72, 72, 200, 60}, now)),
                 ProcessLaunchError);
}

}  // namespace
