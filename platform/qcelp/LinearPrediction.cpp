#include "platform/qcelp/LinearPrediction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qcelp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBandwidthExpansion = 0.9883;
constexpr int kGridPoints = 256;

// The half polynomial of order 5 in x = cos(w) of a symmetric polynomial c[0..10], by Clenshaw's recursion
// over the Chebyshev terms: c[5]/2 + sum_k c[k] T_(5-k)(x).
double EvaluateHalf(const double c[6], double x) {
    double b1 = 0.0, b2 = 0.0;
    for (int k = 0; k < 5; ++k) {
        const double b0 = 2.0 * x * b1 - b2 + c[k];
        b2 = b1;
        b1 = b0;
    }
    return x * b1 - b2 + 0.5 * c[5];
}

// The grid of the root search, x = cos(pi i / kGridPoints).
struct Grid {
    double x[kGridPoints + 1];
    Grid() {
        for (int i = 0; i <= kGridPoints; ++i) x[i] = std::cos(kPi * i / kGridPoints);
    }
};
// Made on the first root search rather than when the library loads: a process that never encodes QCELP-13K
// does not compute it.
const Grid& TheGrid() {
    static const Grid grid;
    return grid;
}

}  // namespace

void AnalyseBlock(const double* x, int n, double a[kOrder]) {
    double r[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        double sum = 0.0;
        for (int i = k; i < n; ++i) sum += x[i] * x[i - k];
        r[k] = sum;
    }
    for (int i = 0; i < kOrder; ++i) a[i] = 0.0;
    if (r[0] <= 1e-12) return;
    r[0] = r[0] * 1.0001 + 1e-10;
    for (int k = 1; k <= kOrder; ++k) {
        const double f = 2.0 * kPi * 60.0 / 8000.0 * k;
        r[k] *= std::exp(-0.5 * f * f);
    }
    double err = r[0];
    double tmp[kOrder];
    for (int i = 0; i < kOrder; ++i) {
        double acc = r[i + 1];
        for (int j = 0; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / err;
        for (int j = 0; j < i; ++j) tmp[j] = a[j] + k * a[i - 1 - j];
        for (int j = 0; j < i; ++j) a[j] = tmp[j];
        a[i] = k;
        err *= 1.0 - k * k;
        if (err <= 0.0) break;
    }
}

void LspToLpc(const double w[kOrder], double a[kOrder], bool expand) {
    // P = prod (1 - 2 cos(w_2k) z^-1 + z^-2), Q likewise with the odd LSPs, A = ((1 + z^-1) P + (1 - z^-1) Q) / 2.
    double p[11] = {1.0}, q[11] = {1.0};
    for (int k = 0; k < 5; ++k) {
        const double cp = -2.0 * std::cos(kPi * w[2 * k]);
        const double cq = -2.0 * std::cos(kPi * w[2 * k + 1]);
        for (int i = 2 * k + 2; i >= 2; --i) {
            p[i] += cp * p[i - 1] + p[i - 2];
            q[i] += cq * q[i - 1] + q[i - 2];
        }
        p[1] += cp * p[0];
        q[1] += cq * q[0];
    }
    double g = 1.0;
    for (int i = 1; i <= kOrder; ++i) {
        const double ai = 0.5 * ((p[i] + p[i - 1]) + (q[i] - q[i - 1]));
        g *= expand ? kBandwidthExpansion : 1.0;
        a[i - 1] = ai * g;
    }
}

bool LpcToLsp(const double a[kOrder], double w[kOrder]) {
    // P(z) = A(z) + z^-11 A(1/z) = (1 + z^-1) P'(z), Q(z) = A(z) - z^-11 A(1/z) = (1 - z^-1) Q'(z).
    double full[12] = {1.0};
    for (int i = 1; i <= kOrder; ++i) full[i] = a[i - 1];
    double pp[11], qq[11];
    double prevP = 0.0, prevQ = 0.0;
    for (int i = 0; i <= kOrder; ++i) {
        const double pi = full[i] + full[11 - i];
        const double qi = full[i] - full[11 - i];
        pp[i] = pi - prevP;
        qq[i] = qi + prevQ;
        prevP = pp[i];
        prevQ = qq[i];
    }
    const double* polys[2] = {pp, qq};
    int found = 0;
    // The roots alternate between P' and Q', from 0 Hz up; x = cos(w) falls from 1 to -1.
    int which = 0;
    double xPrev = 1.0;
    double fPrev = EvaluateHalf(polys[0], xPrev);
    const Grid& grid = TheGrid();
    for (int step = 1; step <= kGridPoints && found < kOrder; ++step) {
        const double x = grid.x[step];
        const double f = EvaluateHalf(polys[which], x);
        if ((fPrev <= 0.0) != (f <= 0.0)) {
            double lo = xPrev, hi = x, flo = fPrev;
            for (int it = 0; it < 30; ++it) {
                const double mid = 0.5 * (lo + hi);
                const double fm = EvaluateHalf(polys[which], mid);
                if ((fm <= 0.0) == (flo <= 0.0)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            const double root = 0.5 * (lo + hi);
            w[found++] = std::acos(root) / kPi;
            which ^= 1;
            xPrev = root;
            fPrev = EvaluateHalf(polys[which], root);
            // Look again at this grid step for the next polynomial's root.
            --step;
            continue;
        }
        xPrev = x;
        fPrev = f;
    }
    return found == kOrder;
}

bool PassesLspChecks(Rate rate, const double w[kOrder]) {
    if (rate == Rate::Quarter) {
        if (!(w[9] > 0.70 && w[9] < 0.97)) return false;
        for (int i = 3; i < kOrder; ++i)
            if (std::fabs(w[i] - w[i - 2]) < 0.08) return false;
        return true;
    }
    if (!(w[9] > 0.66 && w[9] < 0.985)) return false;
    for (int i = 4; i < kOrder; ++i)
        if (std::fabs(w[i] - w[i - 4]) < 0.0931) return false;
    return true;
}

void SynthesisFilter(const double a[kOrder], const double* x, double* y, int n, double mem[kOrder]) {
    // The outputs behind the 10 of the memory, so that each sample reads its past in one run.
    double buffer[kOrder + 160];
    double* out = buffer + kOrder;
    std::memcpy(buffer, mem, sizeof(double) * kOrder);
    for (int done = 0; done < n;) {
        const int count = std::min(n - done, 160);
        for (int i = 0; i < count; ++i) {
            double acc = x[done + i];
            for (int k = 0; k < kOrder; ++k) acc -= a[k] * out[i - 1 - k];
            out[i] = acc;
        }
        std::memcpy(y + done, out, sizeof(double) * count);
        done += count;
        std::memmove(buffer, out + count - kOrder, sizeof(double) * kOrder);
    }
    std::memcpy(mem, buffer, sizeof(double) * kOrder);
}

}  // namespace qcelp
