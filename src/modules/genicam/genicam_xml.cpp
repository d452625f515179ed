/*
 * Holds one loaded description behind a pointer and hands out its parts. The accessors assert that
 * a description is loaded, so the caller tests the handle first. The request lists and the filter
 * go out as references into it, which reset() or a move assignment leaves dangling.
 */
#include "modules/genicam/genicam_xml.h"

#include "modules/genicam/genicam_xml_impl.h"
#include "utils/mirn_assert.h"

namespace Mirn {

GenicamXml::GenicamXml() = default;
// unique_ptr needs the complete Impl to destroy it, and the header only declares that type.
GenicamXml::~GenicamXml() = default;
GenicamXml::GenicamXml(GenicamXml&&) noexcept = default;
GenicamXml& GenicamXml::operator=(GenicamXml&&) noexcept = default;

void GenicamXml::reset() { impl_.reset(); }

genicam::CommandInfo GenicamXml::acquisitionStartCommand() const {
    MIRN_ASSERT(impl_);
    return impl_->acquisition_start;
}

genicam::CommandInfo GenicamXml::acquisitionStopCommand() const {
    MIRN_ASSERT(impl_);
    return impl_->acquisition_stop;
}

const GenicamModel& GenicamXml::model() const {
    MIRN_ASSERT(impl_);
    return impl_->model;
}

const std::string& GenicamXml::xml() const {
    MIRN_ASSERT(impl_);
    return impl_->xml;
}

std::vector<genicam::ReadRequest>& GenicamXml::readRequests() {
    MIRN_ASSERT(impl_);
    return impl_->read_requests;
}

std::vector<genicam::WriteRequest>& GenicamXml::writeRequests() {
    MIRN_ASSERT(impl_);
    return impl_->write_requests;
}

// Carries raw pointers into this description, so it must not outlive it. Link depth starts at 0.
genicam::ValueContext GenicamXml::values() {
    MIRN_ASSERT(impl_);
    genicam::ValueContext ctx{impl_->model, impl_->read_requests, impl_->write_requests};
    ctx.read_slots = impl_->read_slots.data();
    ctx.index = impl_->model.index.data();
    ctx.index_size = impl_->model.index.size();
    return ctx;
}

std::string& GenicamXml::filter() {
    MIRN_ASSERT(impl_);
    return impl_->filter;
}

uint64_t GenicamXml::updateCount() const {
    MIRN_ASSERT(impl_);
    return impl_->update_count;
}

}  // namespace Mirn
