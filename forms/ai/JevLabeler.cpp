// The AI labeller's labelling: batches, the requests in flight, the merge and the surname split.
#include "forms/ai/JevLabeler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// Fields further apart than this (bottom edges, points) are not one line of two surnames.
constexpr double kSurnameLine = 30;
// A full name this close (bottom edges, points) to a surname field is the given name only.
constexpr double kNameNearSurname = 40;

constexpr const char* kSurnameRoles[] = {"titular", "representante"};

}  // namespace

JevLabeler::JevLabeler(std::string key, AISettings settings, AIPrivacyMask mask)
    : apiKey_(std::move(key)), settings_(std::move(settings)), mask_(std::move(mask)) {}

// Builds the two callbacks by capturing settings, facts and certificates by value. The first
// returns the key read from the settings. The second, on each request, reads the saved facts
// again, builds a privacy mask from them and the certificates, and labels with a fresh JevLabeler.
AILabeler JevLabeler::labeler(const AISettings& settings, Facts facts, std::vector<Certificate> certificates) {
    return AILabeler{
        [settings] { return JevLabeler::key(settings); },
        [settings, facts, certificates](const std::string& key, const std::vector<FormUnit>& units,
                          const std::string& formName, std::stop_token stop) {
            std::vector<SavedFact> saved;
            // If reading the facts throws, labelling goes on with no saved facts instead of
            // failing.
            try {
                if (facts) saved = facts();
            } catch (...) {
                saved.clear();  // the allow-list and the certificates still mask them
            }
            return JevLabeler(key, settings, AIPrivacyMask(saved, certificates)).labels(units, formName, stop);
        },
    };
}

// Groups units by the page of their first field, pages in ascending order, and cuts each page's
// units into batches of at most batchSize, keeping their order. Units without fields are dropped,
// and no batch mixes two pages. For example, with a batchSize of 10, 23 units on page 0 give
// batches of 10, 10 and 3.
std::vector<std::vector<FormUnit>> JevLabeler::batches(const std::vector<FormUnit>& units) {
    std::map<int, std::vector<const FormUnit*>> pages;
    for (const FormUnit& unit : units) {
        if (!unit.fields.empty()) pages[unit.first().pageIndex].push_back(&unit);
    }
    std::vector<std::vector<FormUnit>> result;
    for (const auto& [page, onPage] : pages) {
        for (std::size_t i = 0; i < onPage.size(); i += batchSize) {
            std::vector<FormUnit> batch;
            const std::size_t end = std::min(onPage.size(), i + batchSize);
            batch.reserve(end - i);
            for (std::size_t k = i; k < end; ++k) batch.push_back(*onPage[k]);
            result.push_back(std::move(batch));
        }
    }
    return result;
}

Labels JevLabeler::labels(const std::vector<FormUnit>& units, const std::string& formName,
                          std::stop_token stop) const {
    // The table of roles sent with every batch depends on whether the units as a whole are about
    // third parties.
    const Catalogue::Table& who =
        Catalogue::isAboutThirdParties(units) ? Catalogue::whoThirdParties() : Catalogue::who();
    const std::vector<std::vector<FormUnit>> all = batches(units);
    Labels merged;
    if (all.empty()) return merged;

    // next hands out batch indices without the mutex; the mutex guards only merged.
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    // Each worker takes the next batch not yet asked; answers are merged as they come back, the
    // label already present winning.
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= all.size() || stop.stop_requested()) return;
            Labels answer;
            try {
                answer = ask(all[i], units, formName, who, stop);
            } catch (...) {
                answer.clear();  // a batch that fails costs only its own units
            }
            std::lock_guard<std::mutex> guard(lock);
            for (auto& entry : answer) merged.insert(std::move(entry));
        }
    };
    // The number of workers is maxInFlight, at least 1, but no more than the batches. The calling
    // thread counts as one of them. For example, a maxInFlight of 4 with 2 batches gives 2
    // workers: one new thread plus this one.
    const std::size_t cap = std::max<std::size_t>(1, settings_.maxInFlight);
    const std::size_t workers = std::min(cap, all.size());
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    try {
        for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    } catch (...) {
        // No more threads to be had: the ones running and this one share the batches.
    }
    // The calling thread works too, so the batches are still labelled if no thread could be
    // started. The join before the split makes every answer merged first.
    work();
    for (auto& thread : threads) thread.join();

    // The split runs only after all batches are merged, since a pair of surnames may come back
    // from different batches.
    surnames(units, merged);
    return merged;
}

// For each role, the fields labelled as generic surnames are sorted by page, then larger bottom
// edge first, then left to right, and taken in fixed pairs (0,1), (2,3) and so on. A pair on one
// page whose bottom edges differ by at most 30 points becomes first and second surname. For
// example, edges of 700 and 690 are split, while 700 and 650 keep the generic label. A field left
// over at the end stays generic.
void JevLabeler::surnames(const std::vector<FormUnit>& units, Labels& labels) {
    std::unordered_map<int, const FormField*> byId;
    for (const FormUnit& unit : units) {
        for (const FormField& field : unit.fields) byId.emplace(field.id, &field);
    }
    auto fieldOf = [&](int id) -> const FormField* {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    };
    for (const std::string role : kSurnameRoles) {
        const std::string generic = role + ".apellidos";
        const std::string first = role + ".apellido1";
        const std::string second = role + ".apellido2";

        std::vector<std::pair<int, const FormField*>> surnames;
        for (const auto& [id, label] : labels) {
            if (label.label != generic) continue;
            if (const FormField* field = fieldOf(id)) surnames.emplace_back(id, field);
        }
        std::stable_sort(surnames.begin(), surnames.end(), [](const auto& a, const auto& b) {
            const FormField& fa = *a.second;
            const FormField& fb = *b.second;
            if (fa.pageIndex != fb.pageIndex) return fa.pageIndex < fb.pageIndex;
            if (fa.rect.minY() != fb.rect.minY()) return fa.rect.minY() > fb.rect.minY();
            return fa.rect.minX() < fb.rect.minX();
        });
        for (std::size_t i = 0; i + 1 < surnames.size(); i += 2) {
            const FormField& a = *surnames[i].second;
            const FormField& b = *surnames[i + 1].second;
            if (a.pageIndex == b.pageIndex && std::fabs(a.rect.minY() - b.rect.minY()) <= kSurnameLine) {
                labels[surnames[i].first].label = first;
                labels[surnames[i + 1].first].label = second;
            }
        }

        // Bottom edges of the split surnames, page by page, sorted for a range look-up.
        std::map<int, std::vector<double>> split;
        for (const auto& [id, label] : labels) {
            if (label.label != first && label.label != second) continue;
            if (const FormField* field = fieldOf(id)) split[field->pageIndex].push_back(field->rect.minY());
        }
        // A role with no split surname has no full name to narrow.
        if (split.empty()) continue;
        for (auto& [page, edges] : split) std::sort(edges.begin(), edges.end());
        const std::string fullName = role + ".nombre_completo";
        for (auto& [id, label] : labels) {
            if (label.label != fullName) continue;
            const FormField* field = fieldOf(id);
            if (!field) continue;
            auto page = split.find(field->pageIndex);
            if (page == split.end()) continue;
            const double y = field->rect.minY();
            // lower_bound finds the lowest split edge at or above y − 40; if it is at most y + 40,
            // a split surname lies within 40 points. For example, with y = 720 and edges {690,
            // 700}: y − 40 = 680, near = 690 ≤ 760, so the field becomes the role's given name.
            auto near = std::lower_bound(page->second.begin(), page->second.end(), y - kNameNearSurname);
            if (near != page->second.end() && *near <= y + kNameNearSurname) label.label = role + ".nombre";
        }
    }
}
