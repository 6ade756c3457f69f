#pragma once

#include <chrono>
#include <string>

// A pseudo-terminal for tests: the test holds the master side and plays the
// far end of the serial line; the code under test opens the slave by path.
class TPtyPair
{
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const std::string& SlavePath() const { return SlaveName; }
    int Master() const { return MasterFd; }

    // Writes all bytes to the master side.
    void Send(const std::string& bytes);
    // What arrives at the master side within the wait (empty when nothing does).
    std::string Receive(std::chrono::milliseconds wait = std::chrono::milliseconds(200));
    // Exactly count bytes, or fewer when the wait ends first.
    std::string Receive(std::size_t count, std::chrono::milliseconds wait);
    // The bytes queued on the slave side that nobody has read yet.
    std::size_t Queued() const;
    // Waits a second at most for the slave side to hold count bytes, as
    // the terminal hands what the master wrote over a moment later; the
    // bytes queued then.
    std::size_t AwaitQueued(std::size_t count) const;
    // Closes the master side: the slave side sees a hang-up.
    void HangUp();

private:
    int MasterFd = -1;
    int SlaveFd = -1; // held open so that the slave keeps its settings until the code opens it
    std::string SlaveName;
};
