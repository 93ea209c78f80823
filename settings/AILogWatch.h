#pragma once
// Tells when the AI call log changes while a screen shows what it holds: the labeller appends a
// line for each request (on its own thread, or in another copy of the application), and the
// screen reads the log again. The log and even its folders may not exist yet: the nearest folder
// that does is watched until they are made. Changes that come together (several requests of one
// form) are told once, a moment after the last; a change of the folder that leaves the log as it
// was is not told. Main thread only.

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

class QFileSystemWatcher;
class QTimer;

class AILogWatch : public QObject {
    Q_OBJECT
public:
    // How long after a change the log is looked at again: requests of one form come within it.
    static constexpr int settleMilliseconds = 150;

    // `path` gives the log's path at each look (a test may move it); `changed` runs on the main
    // thread when the log differs from what it was at the last look (or at the start).
    AILogWatch(std::function<std::filesystem::path()> path, std::function<void()> changed,
               QObject* parent = nullptr);
    ~AILogWatch() override;

private:
    // The log's size and time of change; nothing while it does not exist.
    using Stamp = std::optional<std::pair<std::uintmax_t, std::int64_t>>;
    static Stamp stampOf(const std::filesystem::path& file);
    // Watches the log when it exists, else the nearest of its folders that does.
    void watch();
    void look();

    std::function<std::filesystem::path()> path_;
    std::function<void()> changed_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    Stamp seen_;
};
