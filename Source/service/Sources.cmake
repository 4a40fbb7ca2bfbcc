# Sources of Source/service are added here as they come.
