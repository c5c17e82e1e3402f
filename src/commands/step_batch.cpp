#include "step_batch.h"

#include <memory>

#include "commands/messages.h"
#include "commands/workbench.h"
#include "image/error.h"

namespace vistrel {

namespace {

// What a lane's workbench says reaches the batch's host one at a time;
// nothing while it opens a file, since a file not read is listed at the
// end, as in every batch. It shows no pictures.
class LaneHost : public WorkbenchHost {
public:
    LaneHost(OrderedBatch& run, WorkbenchHost& host) : run_(run), host_(host) {}

    void inform(Notice kind, const QString& text) override {
        if (!opening)
            run_.serialized([&] { host_.inform(kind, text); });
    }
    bool showsPictures() const override { return false; }

    bool opening = false;

private:
    OrderedBatch& run_;
    WorkbenchHost& host_;
};

// Each thread a workbench of its own, which reuses its memory from file to
// file; several workers keep every core busy, a lone one takes them all for
// itself.
class StepLanes : public BatchLanes {
public:
    StepLanes(WorkbenchHost& host, const std::vector<Step>& steps, const QStringList& files)
        : host_(host), steps_(steps), files_(files) {}

    void start(OrderedBatch& run) override {
        run_ = &run;
        lanes_.resize(run.lanes());
    }

    std::optional<WrittenImage> process(std::size_t l, qsizetype i, const QString& output,
                                        LoadFailure& why) override {
        Lane& lane = lanes_[l];
        if (!lane.workbench) {
            lane.host = std::make_unique<LaneHost>(*run_, host_);
            lane.workbench = std::make_unique<Workbench>(
                *lane.host, run_->lanes() == 1 ? Cores::All : Cores::One);
        }
        std::unique_ptr<Workbench>& workbench = lane.workbench;
        lane.host->opening = true;
        const bool read = workbench->open(files_[i]);
        lane.host->opening = false;
        if (!read) {
            why = workbench->store().lastFailure();
            return std::nullopt;
        }
        for (const Step& step : steps_) {
            if (!workbench->apply(step).done)
                throw Error(stepNotDoneMessage(files_[i], step));
        }
        return writeImageUncommitted(*workbench->store().bitmap(), output);
    }

private:
    struct Lane {
        std::unique_ptr<LaneHost> host;
        std::unique_ptr<Workbench> workbench;
    };

    WorkbenchHost& host_;
    const std::vector<Step>& steps_;
    const QStringList& files_;
    OrderedBatch* run_ = nullptr;
    std::vector<Lane> lanes_;
};

} // namespace

BatchReport runStepsBatch(WorkbenchHost& host, const std::vector<Step>& steps,
                          const QStringList& files, int jobs, const std::atomic<bool>* cancel) {
    StepLanes lanes(host, steps, files);
    return runBatchFrame(host, files, stepsOutputPrefix(), refusalOf(steps), lanes, jobs, cancel);
}

} // namespace vistrel
