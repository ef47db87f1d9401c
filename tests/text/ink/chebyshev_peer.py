"""For each line of nine samples at the nodes cos(k x 22.5 degrees), k = 0 to 8, prints the coefficients
of T2 and T3 in the degree-8 Chebyshev series through them (numpy.polynomial.chebyshev.chebfit)."""
import sys

import numpy
from numpy.polynomial import chebyshev

nodes = numpy.cos(numpy.arange(9) * numpy.pi / 8)
for line in sys.stdin:
    samples = [float(v) for v in line.split()]
    if len(samples) != 9:
        continue
    series = chebyshev.chebfit(nodes, samples, 8)
    print("%.6f %.6f" % (series[2], series[3]))
