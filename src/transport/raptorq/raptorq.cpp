#include "transport/raptorq/raptorq.h"

#include <algorithm>
#include <cstring>

#include "transport/raptorq/gf256.h"
#include "transport/raptorq/rfc6330_tables.h"

namespace Mirn::Raptorq {
namespace {

// Rand[y, i, m] of section 5.3.5.1.
uint32_t rand_value(uint32_t y, uint32_t i, uint32_t m) {
    const uint32_t x0 = (y + i) & 0xFF;
    const uint32_t x1 = ((y >> 8) + i) & 0xFF;
    const uint32_t x2 = ((y >> 16) + i) & 0xFF;
    const uint32_t x3 = ((y >> 24) + i) & 0xFF;
    return (kV0[x0] ^ kV1[x1] ^ kV2[x2] ^ kV3[x3]) % m;
}

// Deg[v] of section 5.3.5.2.
uint32_t degree(uint32_t v, uint32_t w) {
    uint32_t d = 1;
    while (d < 30 && !(kDegreeTable[d - 1] <= v && v < kDegreeTable[d])) ++d;
    return std::min(d, w - 2);
}

bool is_prime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t f = 2; f * f <= n; ++f) {
        if (n % f == 0) return false;
    }
    return true;
}

struct Tuple {
    uint32_t d, a, b, d1, a1, b1;
};

// Tuple[K', X] of section 5.3.5.4.
Tuple make_tuple(const BlockParams& p, uint32_t x) {
    uint32_t a = 53591 + p.j * 997;
    if (a % 2 == 0) a += 1;
    const uint32_t b = 10267 * (p.j + 1);
    const uint32_t y = b + x * a;  // modulo 2^32 by unsigned arithmetic
    Tuple t{};
    t.d = degree(rand_value(y, 0, 1u << 20), p.w);
    t.a = 1 + rand_value(y, 1, p.w - 1);
    t.b = rand_value(y, 2, p.w);
    t.d1 = t.d < 4 ? 2 + rand_value(x, 3, 2) : 2;
    t.a1 = 1 + rand_value(x, 4, p.p1 - 1);
    t.b1 = rand_value(x, 5, p.p1);
    return t;
}

// The coefficient matrix and the symbols of one solve. Rows and columns move as the
// elimination goes; rowSymbol and columnId remember where each came from.
class Solver {
public:
    Solver(const BlockParams& p, uint16_t symbolSize, size_t ltRows)
        : p_(p), t_(symbolSize), rows_(p.s + p.h + ltRows), cols_(p.l),
          a_(rows_ * cols_, 0), d_(new uint8_t[rows_ * symbolSize]), rowSymbol_(rows_), columnId_(cols_), hdpc_(rows_, 0) {
        for (size_t r = 0; r < rows_; ++r) rowSymbol_[r] = static_cast<uint32_t>(r);
        for (size_t c = 0; c < cols_; ++c) columnId_[c] = static_cast<uint32_t>(c);
        // The pre-code rows are zero symbols; every LT row is written by setLtRow.
        std::memset(d_.get(), 0, static_cast<size_t>(p.s + p.h) * symbolSize);
        buildPrecode();
    }

    // Sets LT row `n` (after the S + H pre-code rows) to internal id `isi` with value `symbol`
    // (nullptr: a zero padding symbol).
    void setLtRow(size_t n, uint32_t isi, const uint8_t* symbol, std::vector<uint32_t>& scratch) {
        const size_t row = p_.s + p_.h + n;
        lt_columns(p_, isi, scratch);
        uint8_t* a = rowPtr(row);
        for (uint32_t c : scratch) a[c] ^= 1;
        if (symbol) {
            std::memcpy(sym(row), symbol, t_);
        } else {
            std::memset(sym(row), 0, t_);
        }
    }

    // Solves for the intermediate symbols; false when the rows do not determine them.
    bool solve(IntermediateSymbols& intermediate) {
        if (rows_ < cols_) return false;
        size_t i = 0;
        if (!firstPhase(i)) return false;
        if (!secondPhase(i)) return false;
        backSubstitute(i);
        intermediate.offsetOf.assign(cols_, 0);
        for (size_t c = 0; c < cols_; ++c) intermediate.offsetOf[columnId_[c]] = static_cast<size_t>(rowSymbol_[c]) * t_;
        intermediate.storage = std::move(d_);
        return true;
    }

private:
    uint8_t* rowPtr(size_t r) { return a_.data() + r * cols_; }
    uint8_t* sym(size_t r) { return d_.get() + static_cast<size_t>(rowSymbol_[r]) * t_; }

    void buildPrecode() {
        const uint32_t s = p_.s, h = p_.h, w = p_.w, b = p_.b, P = p_.p;
        // LDPC rows (section 5.3.3.3): G_LDPC,1, the identity on the LDPC symbols, G_LDPC,2.
        for (uint32_t i = 0; i < b; ++i) {
            const uint32_t a = 1 + i / s;
            uint32_t r = i % s;
            rowPtr(r)[i] ^= 1;
            r = (r + a) % s;
            rowPtr(r)[i] ^= 1;
            r = (r + a) % s;
            rowPtr(r)[i] ^= 1;
        }
        for (uint32_t i = 0; i < s; ++i) {
            rowPtr(i)[b + i] ^= 1;
            rowPtr(i)[w + i % P] ^= 1;
            rowPtr(i)[w + (i + 1) % P] ^= 1;
        }
        // HDPC rows: MT * GAMMA over the first K' + S columns, then the identity on the HDPC
        // symbols. Row j of GAMMA is alpha^(j - k), so column j of the product is
        // MT[., j] + alpha * column j + 1, built from the right.
        const uint32_t ks = p_.kPrime + s;
        std::vector<uint8_t> mt(static_cast<size_t>(h) * ks, 0);
        for (uint32_t j = 0; j + 1 < ks; ++j) {
            const uint32_t r1 = rand_value(j + 1, 6, h);
            const uint32_t r2 = (r1 + rand_value(j + 1, 7, h - 1) + 1) % h;
            mt[static_cast<size_t>(r1) * ks + j] = 1;
            mt[static_cast<size_t>(r2) * ks + j] = 1;
        }
        for (uint32_t r = 0; r < h; ++r) mt[static_cast<size_t>(r) * ks + ks - 1] = gf_exp(r);
        for (uint32_t r = 0; r < h; ++r) {
            uint8_t* row = rowPtr(s + r);
            hdpc_[s + r] = 1;
            uint8_t acc = 0;
            for (uint32_t j = ks; j-- > 0;) {
                acc = static_cast<uint8_t>(mt[static_cast<size_t>(r) * ks + j] ^ gf_mul(2, acc));
                row[j] = acc;
            }
            row[ks + r] = 1;
        }
    }

    void swapRows(size_t r1, size_t r2, size_t fromColumn) {
        if (r1 == r2) return;
        std::swap_ranges(rowPtr(r1) + fromColumn, rowPtr(r1) + cols_, rowPtr(r2) + fromColumn);
        std::swap(rowSymbol_[r1], rowSymbol_[r2]);
        std::swap(hdpc_[r1], hdpc_[r2]);
    }

    // Rows above `fromRow` are zero in both columns (they only keep inactive columns).
    void swapColumns(size_t c1, size_t c2, size_t fromRow) {
        if (c1 == c2) return;
        for (size_t r = fromRow; r < rows_; ++r) std::swap(a_[r * cols_ + c1], a_[r * cols_ + c2]);
        std::swap(columnId_[c1], columnId_[c2]);
    }

    // Section 5.4.2.2: choose rows of fewest non-zeros in V, keep one of their columns as
    // pivot and inactivate the others, until V is empty.
    bool firstPhase(size_t& iOut) {
        size_t i = 0, u = p_.p;
        std::vector<uint32_t> degree(rows_, 0);
        for (size_t r = 0; r < rows_; ++r) {
            const uint8_t* a = rowPtr(r);
            uint32_t n = 0;
            for (size_t c = 0; c < cols_ - u; ++c) n += a[c] != 0;
            degree[r] = n;
        }
        std::vector<size_t> nonzero;
        std::vector<size_t> leaving;
        std::vector<size_t> pivotInactive;
        while (i + u < cols_) {
            // Non-HDPC rows first; among them the fewest non-zeros.
            size_t best = rows_;
            uint64_t bestKey = UINT64_MAX;
            for (size_t r = i; r < rows_; ++r) {
                if (degree[r] == 0) continue;
                const uint64_t key = (static_cast<uint64_t>(hdpc_[r]) << 32) | degree[r];
                if (key < bestKey) {
                    bestKey = key;
                    best = r;
                    if (degree[r] == 1 && !hdpc_[r]) break;
                }
            }
            if (best == rows_) return false;
            swapRows(i, best, 0);
            std::swap(degree[i], degree[best]);

            const size_t vEnd = cols_ - u;
            nonzero.clear();
            const uint8_t* pivotRow = rowPtr(i);
            for (size_t c = i; c < vEnd; ++c) {
                if (pivotRow[c]) nonzero.push_back(c);
            }
            swapColumns(i, nonzero[0], i);
            // After the swap the columns of `nonzero` beyond the first are unchanged (they are
            // all greater than nonzero[0] >= i, and column i moved to nonzero[0]).
            leaving.clear();
            leaving.push_back(i);
            for (size_t k = nonzero.size(); k-- > 1;) {
                const size_t col = nonzero[k];
                const size_t target = cols_ - u - 1;
                swapColumns(col, target, i);
                ++u;
                leaving.push_back(target);
            }
            for (size_t c : leaving) {
                for (size_t r = i + 1; r < rows_; ++r) {
                    if (a_[r * cols_ + c]) --degree[r];
                }
            }
            // Eliminate column i below the pivot.
            pivotInactive.clear();
            const uint8_t* pr = rowPtr(i);
            for (size_t c = cols_ - u; c < cols_; ++c) {
                if (pr[c]) pivotInactive.push_back(c);
            }
            const uint8_t pivotInv = gf_inv(pr[i]);
            const uint8_t* pivotSymbol = sym(i);
            for (size_t r = i + 1; r < rows_; ++r) {
                uint8_t* row = rowPtr(r);
                if (!row[i]) continue;
                const uint8_t beta = gf_mul(row[i], pivotInv);
                row[i] = 0;
                if (beta == 1) {
                    for (size_t c : pivotInactive) row[c] ^= pr[c];
                } else {
                    const uint8_t* product = gf_mul_row(beta);
                    for (size_t c : pivotInactive) row[c] ^= product[pr[c]];
                }
                gf_muladd_row(sym(r), pivotSymbol, beta, t_);
            }
            ++i;
        }
        iOut = i;
        return true;
    }

    // Gauss-Jordan elimination of the inactive block (rows i.., columns i..).
    bool secondPhase(size_t i) {
        for (size_t col = i; col < cols_; ++col) {
            size_t pivot = rows_;
            for (size_t r = col; r < rows_; ++r) {
                if (a_[r * cols_ + col]) {
                    pivot = r;
                    break;
                }
            }
            if (pivot == rows_) return false;
            swapRows(col, pivot, i);
            uint8_t* pr = rowPtr(col);
            const uint8_t inv = gf_inv(pr[col]);
            if (inv != 1) {
                gf_scale_row(pr + col, inv, cols_ - col);
                gf_scale_row(sym(col), inv, t_);
            }
            for (size_t r = i; r < rows_; ++r) {
                if (r == col) continue;
                uint8_t* row = rowPtr(r);
                const uint8_t beta = row[col];
                if (!beta) continue;
                gf_muladd_row(row + col, pr + col, beta, cols_ - col);
                gf_muladd_row(sym(r), sym(col), beta, t_);
            }
        }
        return true;
    }

    // Rows 0..i-1 hold their pivot on the diagonal and the rest in the inactive columns, whose
    // symbols are now known.
    void backSubstitute(size_t i) {
        for (size_t r = 0; r < i; ++r) {
            const uint8_t* row = rowPtr(r);
            uint8_t* target = sym(r);
            for (size_t c = i; c < cols_; ++c) {
                if (row[c]) gf_muladd_row(target, sym(c), row[c], t_);
            }
            if (row[r] != 1) gf_scale_row(target, gf_inv(row[r]), t_);
        }
    }

    const BlockParams& p_;
    const size_t t_;
    const size_t rows_;
    const size_t cols_;
    std::vector<uint8_t> a_;
    std::unique_ptr<uint8_t[]> d_;  // one symbol per row, uninitialised until the rows are set
    std::vector<uint32_t> rowSymbol_;
    std::vector<uint32_t> columnId_;
    std::vector<uint8_t> hdpc_;
};

void lt_symbol(const BlockParams& p, const IntermediateSymbols& intermediate, uint16_t symbolSize, uint32_t isi,
               std::vector<uint32_t>& columns, uint8_t* out) {
    lt_columns(p, isi, columns);
    std::memcpy(out, intermediate.symbol(columns[0]), symbolSize);
    for (size_t n = 1; n < columns.size(); ++n) gf_add_row(out, intermediate.symbol(columns[n]), symbolSize);
}

}  // namespace

bool block_params(uint32_t k, BlockParams& out) {
    if (k == 0) return false;
    for (const SystematicIndexRow& row : kSystematicIndices) {
        if (row.kPrime < k) continue;
        out = BlockParams{};
        out.k = k;
        out.kPrime = row.kPrime;
        out.j = row.j;
        out.s = row.s;
        out.h = row.h;
        out.w = row.w;
        out.l = out.kPrime + out.s + out.h;
        out.p = out.l - out.w;
        out.b = out.w - out.s;
        out.p1 = out.p;
        while (!is_prime(out.p1)) ++out.p1;
        return true;
    }
    return false;
}

void lt_columns(const BlockParams& p, uint32_t isi, std::vector<uint32_t>& columns) {
    const Tuple t = make_tuple(p, isi);
    columns.clear();
    uint32_t b = t.b;
    columns.push_back(b);
    for (uint32_t j = 1; j < t.d; ++j) {
        b = (b + t.a) % p.w;
        columns.push_back(b);
    }
    uint32_t b1 = t.b1;
    while (b1 >= p.p) b1 = (b1 + t.a1) % p.p1;
    columns.push_back(p.w + b1);
    for (uint32_t j = 1; j < t.d1; ++j) {
        b1 = (b1 + t.a1) % p.p1;
        while (b1 >= p.p) b1 = (b1 + t.a1) % p.p1;
        columns.push_back(p.w + b1);
    }
}

bool BlockEncoder::prepare(std::span<const uint8_t> source, uint16_t symbolSize) {
    if (symbolSize == 0 || source.empty() || source.size() % symbolSize != 0) return false;
    const size_t k = source.size() / symbolSize;
    if (k > kMaxBlockSymbols || !block_params(static_cast<uint32_t>(k), params_)) return false;
    symbolSize_ = symbolSize;
    source_ = source;
    Solver solver(params_, symbolSize, params_.kPrime);
    for (uint32_t isi = 0; isi < params_.kPrime; ++isi) {
        solver.setLtRow(isi, isi, isi < params_.k ? source.data() + static_cast<size_t>(isi) * symbolSize : nullptr,
                        columns_);
    }
    // K' rows of the systematic index always determine the intermediate symbols.
    return solver.solve(intermediate_);
}

void BlockEncoder::symbol(uint32_t esi, uint8_t* out) const {
    if (esi < params_.k) {
        std::memcpy(out, source_.data() + static_cast<size_t>(esi) * symbolSize_, symbolSize_);
        return;
    }
    lt_symbol(params_, intermediate_, symbolSize_, esi_to_isi(params_, esi), columns_, out);
}

bool BlockDecoder::init(uint32_t sourceSymbols, uint16_t symbolSize) {
    *this = BlockDecoder{};
    if (symbolSize == 0 || sourceSymbols > kMaxBlockSymbols || !block_params(sourceSymbols, params_)) return false;
    symbolSize_ = symbolSize;
    block_.assign(static_cast<size_t>(sourceSymbols) * symbolSize, 0);
    sourceSeen_.assign(sourceSymbols, 0);
    return true;
}

bool BlockDecoder::add(uint32_t esi, std::span<const uint8_t> symbol) {
    if (complete_ || symbolSize_ == 0) return complete_;
    if (symbol.size() != symbolSize_ || esi > 0xFFFFFF) return false;
    if (esi < params_.k) {
        if (sourceSeen_[esi]) return false;
        sourceSeen_[esi] = 1;
        ++sourceReceived_;
        std::memcpy(block_.data() + static_cast<size_t>(esi) * symbolSize_, symbol.data(), symbolSize_);
        if (sourceReceived_ == params_.k) {
            complete_ = true;
            return true;
        }
    } else {
        if (std::find(repairIds_.begin(), repairIds_.end(), esi) != repairIds_.end()) return false;
        // More repair symbols than the block has source symbols never help a solve.
        if (repairIds_.size() >= params_.k + 16) return false;
        // Room for the repair a lossy link typically needs, so the store rarely moves.
        if (repairIds_.empty()) repair_.reserve(static_cast<size_t>(params_.k / 4 + 8) * symbolSize_);
        repairIds_.push_back(esi);
        repair_.insert(repair_.end(), symbol.begin(), symbol.end());
    }
    return tryDecode();
}

bool BlockDecoder::tryDecode() {
    const uint32_t have = sourceReceived_ + static_cast<uint32_t>(repairIds_.size());
    if (have < params_.k || have <= failedAt_) return false;
    const uint32_t padding = params_.kPrime - params_.k;
    Solver solver(params_, symbolSize_, static_cast<size_t>(have) + padding);
    std::vector<uint32_t> scratch;
    size_t n = 0;
    for (uint32_t esi = 0; esi < params_.k; ++esi) {
        if (sourceSeen_[esi]) solver.setLtRow(n++, esi, block_.data() + static_cast<size_t>(esi) * symbolSize_, scratch);
    }
    for (uint32_t isi = params_.k; isi < params_.kPrime; ++isi) solver.setLtRow(n++, isi, nullptr, scratch);
    for (size_t r = 0; r < repairIds_.size(); ++r) {
        solver.setLtRow(n++, esi_to_isi(params_, repairIds_[r]), repair_.data() + r * symbolSize_, scratch);
    }
    IntermediateSymbols intermediate;
    if (!solver.solve(intermediate)) {
        failedAt_ = have;
        return false;
    }
    for (uint32_t esi = 0; esi < params_.k; ++esi) {
        if (!sourceSeen_[esi]) {
            lt_symbol(params_, intermediate, symbolSize_, esi, scratch, block_.data() + static_cast<size_t>(esi) * symbolSize_);
        }
    }
    complete_ = true;
    repair_.clear();
    repair_.shrink_to_fit();
    return true;
}

void BlockDecoder::partial(std::vector<uint8_t>& out) const { out.assign(block_.begin(), block_.end()); }

}  // namespace Mirn::Raptorq
