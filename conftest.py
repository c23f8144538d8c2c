pytest_plugins = ["support.sandbox", "support.fixtures", "support.figures"]
