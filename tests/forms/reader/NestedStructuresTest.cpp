// Every structure the application's own readers follow in a file, nested 10, 1,000, 100,000 and
// 1,000,000 deep (10,000 at most in a sanitizer build): the engine's opening and page walk,
// inherited attributes, the copy the page processes read, the form's widgets as the reader and
// the filler find them, and the signer. None of them crashes or overflows its stack; what lies
// within the bounds is read, and what does not ends in the engine's Spanish sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "forms/fill/FormFiller.h"
#include "forms/reader/FieldName.h"
#include "forms/reader/FormReader.h"
#include "pages/NoPages.h"
#include "pages/PageCopy.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"
#include "pdf/PDFFileLimits.h"
#include "signing/PDFSigner.h"
#include "support/NestingFiles.h"
#include "support/SoftwareIdentity.h"

using nestingfiles::Structure;

namespace {

// A sanitizer build, unoptimised, reads each level some seventy times slower: it goes as far as
// 10,000 levels, where a call a level would already overflow its larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDeepest = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kDeepest = 10000;
#else
constexpr std::size_t kDeepest = 1000000;
#endif
#else
constexpr std::size_t kDeepest = 1000000;
#endif

const PDFSigner& signer() {
    static auto store = std::make_shared<SoftwareIdentityStore>(true, "PRUEBA ANIDADA");
    static const PDFSigner instance(SigningIdentity(store->sha1(), store), "Firmante");
    return instance;
}

// What a file of the structure at that depth leaves readable.
struct Readable {
    bool opens = true;  // else opening gives "No se encuentra el catálogo del PDF"
    bool page = true;
    bool readerField = false;  // the form reader names the field
    bool fillerField = false;  // the filler finds it under that name
};

Readable readable(Structure structure, std::size_t depth) {
    const auto d = static_cast<std::int64_t>(depth);
    switch (structure) {
        case Structure::arrays:
        case Structure::dictionaries:
            // A value nested past the parser's bound reads as null: the page holding it is read.
            return {};
        case Structure::objectStreams: {
            // The page and the streams holding it are loaded inside one another.
            const bool loads = d + 1 <= static_cast<std::int64_t>(PDFFileLimits::kMaxLoading);
            return {loads, loads};
        }
        case Structure::fieldKids:
            // The reader finds the field's type at the top of the widget's chain of d + 1
            // dictionaries, which it follows as far as 64.
            return {true, true, d + 1 <= 64, d + 1 <= FieldName::maxDepth};
        case Structure::fieldParents:
            return {true, true, d + 1 <= FieldName::maxDepth, d + 1 <= FieldName::maxDepth};
        default: return {};
    }
}

}  // namespace

TEST(NestedStructures, ReadWithinTheBoundsAndRefusedPastThem) {
    std::vector<std::size_t> depths{10, 1000, std::min<std::size_t>(100000, kDeepest)};
    if (kDeepest > depths.back()) depths.push_back(kDeepest);
    for (Structure structure : nestingfiles::engineStructures()) {
        for (std::size_t depth : depths) {
            SCOPED_TRACE(nestingfiles::nameOf(structure) + " " + std::to_string(depth));
            const std::string pdf = nestingfiles::file(structure, depth);
            const Readable expected = readable(structure, depth);
            std::unique_ptr<PDFFile> file;
            try {
                file = std::make_unique<PDFFile>(pdf);
            } catch (const PDFError& error) {
                EXPECT_FALSE(expected.opens);
                EXPECT_STREQ(error.what(), "No se encuentra el catálogo del PDF");
                continue;
            }
            EXPECT_TRUE(expected.opens);
            const std::vector<PDFRef> pages = file->pageRefs();
            ASSERT_EQ(pages.size(), expected.page ? 1u : 0u);
            if (structure == Structure::inheritance) {
                const PDFObject* rotate = file->inherited("Rotate", pages[0]);
                EXPECT_TRUE(rotate && rotate->integer() == 90);
                EXPECT_NE(file->inherited("MediaBox", pages[0]), nullptr);
            }
            if (expected.page) (void)PageCopy::onePage(*file, pages[0]);
            (void)PageCopy::update(*file);

            const std::vector<FormField> fields = FormReader::fields(*file, NoPages());
            ASSERT_EQ(fields.size(), expected.readerField ? 1u : 0u);
            std::vector<FormFiller::Widget> widgets = FormFiller::collect(*file);
            ASSERT_EQ(widgets.size(), expected.fillerField ? 1u : 0u);
            if (expected.readerField) {
                EXPECT_EQ(fields[0].name, nestingfiles::fieldName(structure, depth));
            }
            if (expected.fillerField) {
                EXPECT_EQ(widgets[0].name, nestingfiles::fieldName(structure, depth));
            }
            file.reset();

            const auto placement = PDFSigner::Placement::area(0, Rect{40, 40, 120, 60});
            if (!expected.page) {
                try {
                    signer().sign(pdf, placement);
                    ADD_FAILURE() << "signed a page that cannot be read";
                } catch (const PDFSigner::Failure& failure) {
                    EXPECT_STREQ(failure.what(), "No se encuentra la página de la firma.");
                }
                continue;
            }
            const std::string out = signer().sign(pdf, placement);
            ASSERT_EQ(out.compare(0, pdf.size(), pdf), 0);
            if (depth > 100000) continue;  // its tree read once more, to no end
            PDFFile signedCopy(out);
            const std::vector<PDFRef> signedPages = signedCopy.pageRefs();
            ASSERT_EQ(signedPages.size(), 1u);
            const PDFDictionary* page = signedCopy.dictionary(signedCopy.object(signedPages[0]));
            const PDFObject* annots = page ? signedCopy.resolve(page->get("Annots")) : nullptr;
            ASSERT_TRUE(annots && annots->array() && !annots->array()->empty());
            const PDFDictionary* widget = signedCopy.dictionary(&annots->array()->back());
            ASSERT_TRUE(widget && widget->get("FT"));
            EXPECT_EQ(*widget->get("FT")->name(), "Sig");
        }
    }
}
