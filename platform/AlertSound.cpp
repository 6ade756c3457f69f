#include "platform/AlertSound.h"

#include <QApplication>
#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

// Every sound of the context carries this id, by which the next one stops it.
constexpr std::uint32_t SoundId = 1;

// How long closing waits for the worker to end: enough for a sound being
// handed to a server that answers, far less than one that hangs would take.
constexpr std::chrono::milliseconds EndTime{200};

struct TContextDeleter
{
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
using TContext = std::unique_ptr<ca_context, TContextDeleter>;

} // namespace

// What the worker shares with its TAlertSound, and keeps when left behind.
struct TAlertSound::TPlayer
{
    TPlayer(QByteArray name, QByteArray id, TSoundServerWatch watch)
        : Name(std::move(name)), Id(std::move(id)), Watch(std::move(watch))
    {
    }

    // The sound server lists the program's sounds under its name and menu entry.
    const QByteArray Name;
    const QByteArray Id;
    // The worker's alone.
    TSoundServerWatch Watch;

    std::mutex Mutex;
    std::condition_variable Changed;
    // A sound asked for that the worker has not yet handed to the server,
    // or failed to; sounds asked for meanwhile are folded into it.
    bool Busy = false;
    bool Stopping = false;
    bool Ended = false;
    // Where the display's bell is rung; null once the application is gone.
    QCoreApplication* Application = nullptr;

    void Run();
    void Serve();
    bool PlayOn(TContext& context);
    void Reach(TContext& context);
    TContext Connect() const;
};

TAlertSound::~TAlertSound()
{
    if (!Worker.joinable())
        return;
    std::unique_lock lock(Player->Mutex);
    Player->Stopping = true;
    Player->Changed.notify_all();
    const bool ended = Player->Changed.wait_for(lock, EndTime, [this] { return Player->Ended; });
    lock.unlock();
    if (ended)
        Worker.join();
    else
        Worker.detach();
}

void TAlertSound::Play()
{
    if (!Player)
        Start();
    {
        const std::lock_guard lock(Player->Mutex);
        Player->Busy = true;
    }
    // Told once the lock is free, so that the worker does not wake only to
    // wait for it.
    Player->Changed.notify_all();
}

void TAlertSound::Start()
{
    Player = std::make_shared<TPlayer>(QGuiApplication::applicationName().toUtf8(),
                                       QGuiApplication::desktopFileName().toUtf8(),
                                       TSoundServerWatch(TSoundServerWatch::Sockets(), RetryTime));
    Player->Application = QCoreApplication::instance();
    QObject::connect(Player->Application, &QObject::destroyed, [player = Player] {
        const std::lock_guard lock(player->Mutex);
        player->Application = nullptr;
    });
    Worker = std::thread([player = Player] { player->Run(); });
}

void TAlertSound::TPlayer::Run()
{
    Serve();
    const std::lock_guard lock(Mutex);
    Ended = true;
    Changed.notify_all();
}

// Plays each sound asked for until stopped; the connection ends with it.
void TAlertSound::TPlayer::Serve()
{
    TContext context;
    std::unique_lock lock(Mutex);
    for (;;) {
        Changed.wait(lock, [this] { return Busy || Stopping; });
        if (Stopping)
            return;
        lock.unlock();
        const bool played = PlayOn(context);
        lock.lock();
        if (!played && Application)
            QMetaObject::invokeMethod(
                Application, [] { QApplication::beep(); }, Qt::QueuedConnection);
        Busy = false;
    }
}

bool TAlertSound::TPlayer::PlayOn(TContext& context)
{
    if (!context)
        Reach(context);
    if (!context)
        return false;
    ca_context_cancel(context.get(), SoundId);
    // The server keeps the sound in its sample cache after the first play.
    const int played = ca_context_play(
        context.get(), SoundId, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
        "Alert", CA_PROP_MEDIA_ROLE, "event", CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
    // A theme without the sound leaves the connection standing; any other
    // failure may have ended it, and it is made anew at the next sound.
    if (played != CA_SUCCESS && played != CA_ERROR_NOTFOUND)
        context.reset();
    return played == CA_SUCCESS;
}

void TAlertSound::TPlayer::Reach(TContext& context)
{
    if (!Watch.WorthTrying(std::chrono::steady_clock::now()))
        return;
    context = Connect();
    if (context)
        Watch.Reached();
    else
        Watch.Failed(std::chrono::steady_clock::now());
}

TContext TAlertSound::TPlayer::Connect() const
{
    ca_context* created = nullptr;
    if (ca_context_create(&created) != CA_SUCCESS)
        return nullptr;
    TContext context(created);
    ca_context_change_props(created, CA_PROP_APPLICATION_NAME, Name.constData(),
                            CA_PROP_APPLICATION_ID, Id.constData(), CA_PROP_APPLICATION_ICON_NAME,
                            Id.constData(), nullptr);
    if (ca_context_open(created) != CA_SUCCESS)
        return nullptr;
    return context;
}
