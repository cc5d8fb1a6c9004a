"""The steps of each screen, loaded by scenario.py in file-name order."""
