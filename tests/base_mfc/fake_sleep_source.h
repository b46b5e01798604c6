// A sleep-notice source that a test drives instead of the system bus.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base_mfc/hidden_window.h"

class FakeSleepSource final : public SleepNoticeSource {
  public:
    // What the test sees of the source; it outlives the source, which the thread owns.
    struct Probe {
        std::mutex mutex;
        QPointer<QObject> context;
        std::function<void(bool)> notice;
        bool listening = false;
        bool gone = false;
        std::function<void()> on_made = [] {};
        std::function<void()> on_gone = [] {};

        bool Listening() {
            std::lock_guard<std::mutex> lock(mutex);
            return listening && !context.isNull();
        }
        bool Gone() {
            std::lock_guard<std::mutex> lock(mutex);
            return gone;
        }
        // Delivers a notice on the listener's thread, as the bus would: the listener's own
        // timer takes it, so nothing of Qt's crosses the threads.
        void Notify(bool sleeping) {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(sleeping);
        }
        // Taken on the listener's thread.
        std::vector<bool> pending;
    };

    FakeSleepSource(std::shared_ptr<Probe> probe, bool listens)
        : probe_(std::move(probe)), listens_(listens) {
        probe_->on_made();
    }
    ~FakeSleepSource() override {
        std::lock_guard<std::mutex> lock(probe_->mutex);
        probe_->gone = true;
        probe_->on_gone();
    }

    bool Listen(QObject* context, std::function<void(bool)> notice) override {
        std::lock_guard<std::mutex> lock(probe_->mutex);
        probe_->context = context;
        probe_->notice = notice;
        probe_->listening = listens_;
        if (listens_) {
            // A child of the context: it runs on the listener's thread and goes with it.
            auto* poll = new QTimer(context);
            QObject::connect(poll, &QTimer::timeout, context, [probe = probe_, notice] {
                std::vector<bool> notices;
                {
                    std::lock_guard<std::mutex> lock(probe->mutex);
                    notices.swap(probe->pending);
                }
                for (bool sleeping : notices)
                    notice(sleeping);
            });
            poll->start(Poll_Ms);
        }
        return listens_;
    }

    // Makes the hidden window's next start listen to a fake on that probe.
    static void Install(std::shared_ptr<Probe> probe, bool listens = true) {
        Hidden_Window_Seams().make_source = [probe, listens] {
            return std::make_unique<FakeSleepSource>(probe, listens);
        };
    }

  private:
    static constexpr int Poll_Ms = 2;
    std::shared_ptr<Probe> probe_;
    bool listens_;
};
