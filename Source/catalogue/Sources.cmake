# Sources of Source/catalogue are added here as they come.
