/*
 * Thin wrappers over GL timer queries. A query is created, then either enclosed by begin and end
 * or stamped once by timestamp, and read later with result.
 */
#include "graphics/gl/query.h"

#include <glad/gl.h>

namespace Mirn {

uint32_t gl_query_target(GlQueryKind kind) {
    switch (kind) {
        case GlQueryKind::Timestamp: return GL_TIMESTAMP;
        case GlQueryKind::TimeElapsed: return GL_TIME_ELAPSED;
    }
    return 0;
}

static_assert(sizeof(GlQuery) == sizeof(GLuint), "queries are handed to GL as an array of names");

// The address of the first name serves as an array of count names, which the size check above
// makes valid.
void GlQuery::create(GlQuery* queries, int32_t count) { glGenQueries(count, &queries->name); }
void GlQuery::destroy(GlQuery* queries, int32_t count) { glDeleteQueries(count, &queries->name); }
void GlQuery::begin(GlQuery query, GlQueryKind kind) { glBeginQuery(gl_query_target(kind), query.name); }
void GlQuery::end(GlQueryKind kind) { glEndQuery(gl_query_target(kind)); }
void GlQuery::timestamp(GlQuery query) { glQueryCounter(query.name, GL_TIMESTAMP); }
// Waits until the GPU has finished the query.
void GlQuery::result(GlQuery query, uint64_t* out) { glGetQueryObjectui64v(query.name, GL_QUERY_RESULT, out); }

uint64_t GlQuery::gpuTimeNow() {
    GLint64 now = 0;
    glGetInteger64v(GL_TIMESTAMP, &now);
    return now < 0 ? 0 : static_cast<uint64_t>(now);
}

}  // namespace Mirn
