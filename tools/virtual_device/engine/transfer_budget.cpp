#include "transfer_budget.h"

#include <utility>

Reservation &Reservation::operator=(Reservation &&other) noexcept
{
    if (this != &other) {
        Release();
        budget_ = other.budget_;
        other.budget_ = nullptr;
    }
    return *this;
}

void Reservation::Count()
{
    End(true);
}

void Reservation::Release()
{
    End(false);
}

void Reservation::End(bool counted)
{
    TransferBudget *budget = budget_;
    budget_ = nullptr;
    if (budget != nullptr)
        budget->End(counted);
}

TransferBudget::TransferBudget(unsigned limit, std::function<void()> reached, std::function<void()> room)
    : limit_(limit), reached_(std::move(reached)), room_(std::move(room))
{
}

Reservation TransferBudget::Reserve()
{
    if (!HasRoom())
        return Reservation();
    ++reserved_;
    return Reservation(this);
}

void TransferBudget::End(bool counted)
{
    --reserved_;
    if (!counted) {
        if (limit_ != 0)
            room_();
        return;
    }
    if (++counted_ == limit_)
        reached_();
}
