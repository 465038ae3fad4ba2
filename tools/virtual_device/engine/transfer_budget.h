#pragma once
// 'unplug after N transfers': no more than N transfers complete however
// many hosts are at it. A transfer holds a Reservation from the moment the
// device has something to hand over or take (a write that arrived, an
// offer made) until it is over; the reservation ends by itself, on every
// path: counted when the transfer happened, given back (room again) when
// it did not. An open that only waits holds none.
#include <functional>

class TransferBudget;

class Reservation {
public:
    Reservation() = default;
    ~Reservation() { Release(); }
    Reservation(Reservation &&other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    Reservation &operator=(Reservation &&other) noexcept;
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;

    // Whether it holds room for a transfer.
    explicit operator bool() const { return budget_ != nullptr; }
    // The transfer happened: it counts toward N.
    void Count();
    // It did not: the room is given back.
    void Release();

private:
    friend class TransferBudget;
    explicit Reservation(TransferBudget *budget) : budget_(budget) {}
    void End(bool counted);
    TransferBudget *budget_ = nullptr;
};

class TransferBudget {
public:
    // limit 0: no limit, every reservation is granted (and counted).
    // reached runs once, as the Nth transfer is counted; room runs when a
    // reservation is given back, so that a transfer that waited may go.
    TransferBudget(unsigned limit, std::function<void()> reached, std::function<void()> room);
    // Room for one more transfer, or an empty reservation when the count
    // and those in flight fill it.
    Reservation Reserve();
    bool HasRoom() const { return limit_ == 0 || counted_ + reserved_ < limit_; }
    unsigned Limit() const { return limit_; }
    unsigned Counted() const { return counted_; }
    unsigned InFlight() const { return reserved_; }

private:
    friend class Reservation;
    void End(bool counted);
    const unsigned limit_;
    unsigned counted_ = 0, reserved_ = 0;
    std::function<void()> reached_, room_;
};
