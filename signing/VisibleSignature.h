#pragma once
// A chosen place for the visible signature together with the card drawn there. A signing request
// without one asks for an invisible signature.

#include <optional>

#include "pdf/PDFRef.h"
#include "platform/FileData.h"
#include "signing/SignaturePlacement.h"
#include "signing/SignatureStamp.h"

struct VisibleSignature {
    // A page's object as a reader of a file found it, and the file's stamp then: a signer of that
    // very file, unchanged, need not walk the page tree to the page again.
    struct KnownPage {
        int pageIndex = 0;
        PDFRef ref;
        FileData::Stamp file;
    };

    SignaturePlacement placement;  // its target, 0-based pageIndex and page-space rect
    SignatureStamp stamp;
    std::optional<KnownPage> page;  // of the placement's page, when known
};
