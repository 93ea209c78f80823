#include "settings/AILogWatch.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>

#include <chrono>
#include <system_error>

namespace {

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

AILogWatch::AILogWatch(std::function<std::filesystem::path()> path,
                       std::function<void()> changed, QObject* parent)
    : QObject(parent),
      path_(std::move(path)),
      changed_(std::move(changed)),
      watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(settleMilliseconds);
    connect(settle_, &QTimer::timeout, this, &AILogWatch::look);
    // A file written again or made anew, a folder that gained the log or one of its folders: the
    // watch moves on and the log is looked at once the changes rest.
    auto arm = [this] {
        watch();
        settle_->start();
    };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, arm);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, arm);
    seen_ = stampOf(path_());
    watch();
}

AILogWatch::~AILogWatch() = default;

AILogWatch::Stamp AILogWatch::stampOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return std::make_pair(size, static_cast<std::int64_t>(time.time_since_epoch().count()));
}

void AILogWatch::watch() {
    const std::filesystem::path file = path_();
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    if (file.empty()) return;
    std::error_code error;
    // The log's folder is watched too: a log made anew (or removed) changes it.
    if (std::filesystem::is_regular_file(file, error)) watcher_->addPath(qPath(file));
    std::filesystem::path folder = file.parent_path();
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        if (folder == folder.parent_path()) return;
        folder = folder.parent_path();
    }
    if (!folder.empty()) watcher_->addPath(qPath(folder));
}

void AILogWatch::look() {
    const Stamp now = stampOf(path_());
    if (now == seen_) return;
    seen_ = now;
    if (changed_) changed_();
}
