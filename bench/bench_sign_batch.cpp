// A signing run's batch of 100 three-page letters, each searched for its place and signed with
// the own engine over an NSS database, as the signing run's worker does it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/SigningRun.h"
#include "signing/Certificate.h"
#include "signing/NativeEngine.h"
#include "support/PDFFixtures.h"
#include "support/TestPKI.h"
#include "support/TestUtil.h"

namespace {

void BM_SignBatchOf100(benchmark::State& state) {
    testutil::TempDir dir;
    // A throwaway NSS database inside the temporary folder, so the run touches no real certificate
    // store.
    const testpki::NSSDatabase database = testpki::makeNSSDatabase(dir / "nssdb");
    std::vector<Certificate> certificates = Certificate::signingCertificates(database.dir);
    SigningOptions options;
    // The last certificate whose SHA-1 equals the database's RSA one becomes the signing
    // certificate.
    for (const Certificate& c : certificates)
        if (c.sha1 == database.rsaSHA1) options.certificate = c;
    options.visible = true;
    std::vector<std::filesystem::path> files;
    // Each letter's pages carry a heading and 30 lines; only the third page adds the "Fdo.: El
    // interesado" cue for the placement search to find.
    for (int k = 0; k < 100; ++k) {
        std::vector<fixtures::PageSpec> pages(3);
        for (int p = 0; p < 3; ++p) {
            std::vector<std::string> lines{"Expediente " + std::to_string(k + 1)};
            for (int l = 0; l < 30; ++l)
                lines.push_back("Texto de la carta, línea " + std::to_string(l));
            if (p == 2) lines.push_back("Fdo.: El interesado");
            pages[static_cast<std::size_t>(p)].content = fixtures::textContent(lines);
        }
        files.push_back(dir / ("carta-" + std::to_string(k) + ".pdf"));
        testutil::writeFile(files.back(), fixtures::pagesPDF(pages, true));
    }
    NativeEngine engine(database.dir);
    SigningRun::Worker worker = SigningRun::Worker::standard();
    worker.temporaryFolder = dir / "tmp";
    // Log lines are dropped so that writing them is not timed.
    worker.log = [](std::string_view) {};
    for (auto _ : state) {
        SigningRun::Outcome outcome =
            SigningRun::signBatch(files, options, engine, std::nullopt, worker);
        // The check and the cleanup are not timed; removing the signed copies leaves the folder as
        // the first iteration found it.
        state.PauseTiming();
        // Each of the 100 letters must come back signed, else the run is reported as failed.
        if (outcome.signedFiles.size() != files.size()) state.SkipWithError("files not signed");
        for (const auto& f : outcome.signedFiles) std::filesystem::remove(f);
        state.ResumeTiming();
    }
}
// Wall-clock time, so work done off the calling thread counts too.
BENCHMARK(BM_SignBatchOf100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
