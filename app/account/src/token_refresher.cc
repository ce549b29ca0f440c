#include "quill/account/token_refresher.h"

#include "quill/account/account_api.h"

namespace quill {

struct TokenRefresher::Flight {
  Interpret interpret;
  std::vector<Waiter> waiters;
};

// Outlives the refresher while a reply is on its way, so the completion
// can tell whether its flight is still the current one.
struct TokenRefresher::State {
  std::shared_ptr<Flight> current;
};

TokenRefresher::TokenRefresher(AccountAPI& api) : api_(api), state_(std::make_shared<State>()) {}

TokenRefresher::~TokenRefresher() = default;

bool TokenRefresher::inFlight() const { return state_->current != nullptr; }

void TokenRefresher::refresh(const std::string& refreshToken, Interpret interpret, Waiter waiter) {
  if (state_->current) {
    state_->current->waiters.push_back(std::move(waiter));
    return;
  }
  auto flight = std::make_shared<Flight>();
  flight->interpret = std::move(interpret);
  flight->waiters.push_back(std::move(waiter));
  state_->current = flight;
  std::weak_ptr<State> weakState = state_;
  api_.refresh(refreshToken, [flight, weakState](base::Result<QMOAuthResponse, OAuthError> reply) {
    // A caller that asks from here on starts a new request.
    if (auto state = weakState.lock(); state && state->current == flight) state->current.reset();
    const bool answer = flight->interpret(reply);
    for (auto& waiter : flight->waiters) {
      if (waiter) waiter(answer);
    }
  });
}

}  // namespace quill
