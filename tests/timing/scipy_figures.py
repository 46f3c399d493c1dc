#!/usr/bin/python3
# scipy's figures for the timing lab's fixture files, with scipy's defaults: ttest_ind with
# equal_var=False, wilcoxon, binomtest for the sign test (zero differences dropped) and
# friedmanchisquare. One line a figure: FILE TEST CLASS STATISTIC PVALUE.
#   tests/timing/scipy_figures.py DATA_FOLDER > tests/data/timing_scipy.txt
import os
import sys
import warnings

import numpy as np
import scipy
from scipy import stats

folder = sys.argv[1]
print("# scipy %s: FILE TEST CLASS STATISTIC PVALUE (made by tests/timing/scipy_figures.py)"
      % scipy.__version__)
warnings.simplefilter("ignore")
for name in sorted(os.listdir(folder)):
    if not name.endswith(".csv"):
        continue
    with open(os.path.join(folder, name)) as f:
        header = f.readline().strip().split(",")
    data = np.loadtxt(os.path.join(folder, name), delimiter=",", skiprows=1)
    columns = [data[:, i] for i in range(data.shape[1])]
    for i in range(1, len(columns)):
        t = stats.ttest_ind(columns[i], columns[0], equal_var=False)
        print(name, "welch", header[i], repr(float(t.statistic)), repr(float(t.pvalue)))
        d = columns[i] - columns[0]
        w = stats.wilcoxon(d)
        print(name, "wilcoxon", header[i], repr(float(w.statistic)), repr(float(w.pvalue)))
        positive, negative = int(np.sum(d > 0)), int(np.sum(d < 0))
        b = stats.binomtest(positive, positive + negative, 0.5)
        print(name, "sign", header[i], repr(float(positive)), repr(float(b.pvalue)))
    if len(columns) >= 3:
        f = stats.friedmanchisquare(*columns)
        print(name, "friedman", "-", repr(float(f.statistic)), repr(float(f.pvalue)))
