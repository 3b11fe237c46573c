# data/ holds fixtures, among them unittest modules that fail on purpose.
collect_ignore = ["data"]
