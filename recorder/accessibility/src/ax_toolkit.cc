#include "plenum/accessibility/ax_toolkit.h"

#include <cstdio>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/mouse_simulation.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/accessibility/wrapper_cache.h"

namespace plenum {

std::shared_ptr<AxToolkit> AxToolkit::create(AxToolkitServices services, AxToolkitOptions options) {
  return std::shared_ptr<AxToolkit>(new AxToolkit(std::move(services), options));
}

AxToolkit::AxToolkit(AxToolkitServices services, AxToolkitOptions options)
    : services_(std::move(services)), options_(options) {
  guard_ = std::make_unique<ChromiumAxGuard>(services_.processes, services_.log, services_.sleeper->clock());
  calls_ = std::make_unique<AttributeCallCounter>(services_.counterQueue, services_.sleeper->clock(), services_.log,
                                                  options_.reports);
  cache_ = std::make_unique<WrapperCache>(*this, options_.wrapperCacheCapacity);
  scraping_ = std::make_unique<UiScrapingService>(*this);
  mouse_ = std::make_unique<MouseSimulation>(*this);
}

AxToolkit::~AxToolkit() = default;

void AxToolkit::shutdown() {
  wrapperCaching_ = false;
  cache_->clear();
  calls_->shutdown();
}

std::shared_ptr<AXUIWrapper> AxToolkit::wrap(const platform::AXElement& element) {
  if (wrapperCaching_) return cache_->cachedWrapper(element);
  if (auto scoped = AXUIWrapper::scopedWrapperOf(element); scoped && &scoped->toolkit() == this) return scoped;
  return newWrapper(element);
}

std::shared_ptr<AXUIWrapper> AxToolkit::newWrapper(const platform::AXElement& element) {
  return std::make_shared<AXUIWrapper>(shared_from_this(), element);
}

void AxToolkit::setWrapperCaching(bool on) {
  wrapperCaching_ = on;
  if (!on) cache_->clear();
}

void AxToolkit::print(std::string_view line) const {
  if (services_.printLine) {
    services_.printLine(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

}  // namespace plenum
